-- The empty plug-in database: the build runs this script into Quovera.tic,
-- the template of the Quovera.mdb kept in the data folder.
--
-- A column's declared type decides how its values are read back and which
-- category (number, date, text) a value type of that name belongs to, so the
-- types below carry that meaning: DOUBLE for numbers, DATETIME for dates
-- (stored as day numbers), SMALLINT and INTEGER for whole numbers, TEXT for
-- text. Text key columns compare without regard to case, as the database the
-- plug-in was first written for did, so "aapl" and "AAPL" are the same key.
-- Key columns are NOT NULL: a key is never missing.

-- The values read for a ticker from a download site: one column per
-- built-in value type, in the order the plug-in lists them.
CREATE TABLE "tickers" (
  "ticker" TEXT NOT NULL COLLATE NOCASE,
  "downloadsite" TEXT NOT NULL COLLATE NOCASE,
  "WebCur" TEXT,
  "Ask" DOUBLE,
  "Bid" DOUBLE,
  "Change" DOUBLE,
  "% Change" DOUBLE,
  "High" DOUBLE,
  "Low" DOUBLE,
  "Last Trade" DATETIME,
  "Morningstar Rating" TEXT,
  "Open" DOUBLE,
  "Prev Close" DOUBLE,
  "Price" DOUBLE,
  "52 Week Low" DOUBLE,
  "52 Week High" DOUBLE,
  "Volume" DOUBLE,
  "Dividend" DOUBLE,
  "EPS" DOUBLE,
  "P/E Ratio" DOUBLE,
  "Yield" DOUBLE,
  PRIMARY KEY ("ticker", "downloadsite")
);

-- Where each value type stands on a ticker's page of a download site.
CREATE TABLE "tickervalues" (
  "ticker" TEXT NOT NULL COLLATE NOCASE,
  "downloadsite" TEXT NOT NULL COLLATE NOCASE,
  "value" TEXT NOT NULL COLLATE NOCASE,
  "Tag" TEXT,
  "TagClass" TEXT,
  "Fixed Value" TEXT,
  "row1" SMALLINT,
  "col1" SMALLINT,
  "row" SMALLINT,
  "col" SMALLINT,
  "text" TEXT,
  "decimal" TEXT,
  "start" TEXT,
  "Stop" TEXT,
  PRIMARY KEY ("ticker", "downloadsite", "value")
);

-- Holdings per day and ticker ("Date" is a day number).
CREATE TABLE "Shares" (
  "Date" INTEGER NOT NULL,
  "Ticker" TEXT NOT NULL COLLATE NOCASE,
  "Buy" SMALLINT,
  "Shares" DOUBLE,
  "Forex" DOUBLE,
  "Exchange" TEXT,
  "Factor" DOUBLE,
  PRIMARY KEY ("Date", "Ticker")
);

-- Holdings per ticker.
CREATE TABLE "Shares1" (
  "Ticker" TEXT NOT NULL COLLATE NOCASE,
  "Buy" SMALLINT,
  "Shares" DOUBLE,
  "Forex" DOUBLE,
  "Exchange" TEXT,
  "Array" INTEGER,
  "Array1" INTEGER,
  PRIMARY KEY ("Ticker")
);
