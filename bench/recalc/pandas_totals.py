#!/usr/bin/env python3
"""The daily totals of the benchmark portfolio "Bench", computed with pandas
from bench.json and history_data.db the way a data analyst would: shares
held per ticker from the split-adjusted transactions (cumsum), the latest
close and rate on or before each weekday (merge_asof), summed per day.
Writes "YYYY-MM-DD,total" lines, totals rounded half to even to the cent."""
import json
import sqlite3
import sys
from decimal import Decimal, ROUND_HALF_EVEN

import pandas as pd

EPOCH = pd.Timestamp("1899-12-30")


def main(folder, out_path):
    with open(f"{folder}/bench.json") as f:
        document = json.load(f)
    bench = next(f for f in document["folders"] if f["name"] == "Bench")
    rows = []
    for t in bench["tickers"]:
        for m in t["transactions"]:
            kind = m["Type"].upper()
            day = (pd.Timestamp(m["Date"]) - EPOCH).days
            if kind == "SPLIT":
                new, old = (float(x) for x in m["Ratio"].split(":"))
                rows.append((day, t["Symbol"], "split", 0.0, t["Currency"], new / old))
            elif kind in ("DIVIDEND", "WITHDRAW"):
                sign = 1 if kind == "DIVIDEND" else -1
                rows.append((day, "CASH" + t["Currency"], "cash", sign * m["Price"], t["Currency"], 1.0))
            else:
                sign = -1 if kind == "SELL" else 1
                rows.append((day, t["Symbol"], "share", sign * m["Shares"], t["Currency"], 1.0))
    tx = pd.DataFrame(rows, columns=["day", "key", "kind", "qty", "currency", "ratio"])

    # Split factors: each movement counts in today's units, multiplied by
    # every later split of its ticker.
    splits = tx[tx.kind == "split"].sort_values("day", ascending=False).copy()
    splits["factor"] = splits.groupby("key").ratio.cumprod()
    moves = tx[tx.kind != "split"].sort_values("day")
    moves = pd.merge_asof(moves, splits[["day", "key", "factor"]].sort_values("day"), on="day",
                          by="key", direction="forward", allow_exact_matches=False)
    moves["qty"] = moves.qty * moves.factor.fillna(1.0)

    held = (moves.groupby(["key", "day"]).agg(qty=("qty", "sum"), currency=("currency", "first"))
            .reset_index())
    held["qty"] = held.groupby("key").qty.cumsum()

    end = (pd.Timestamp("2024-12-31") - EPOCH).days
    days = pd.Series(range(int(held.day.min()), end + 1))
    days = days[((days + 5) % 7) < 5]  # Monday to Friday (day 0 was a Saturday)
    keys = held[["key", "currency"]].drop_duplicates()
    grid = keys.merge(pd.DataFrame({"day": days.values}), how="cross").sort_values("day")
    grid = pd.merge_asof(grid, held[["day", "key", "qty"]].sort_values("day"), on="day", by="key")
    grid["qty"] = grid.qty.fillna(0.0)

    db = sqlite3.connect(f"{folder}/history_data.db")
    closes = []
    for key in keys.key:
        if key.startswith("CASH"):
            continue
        c = pd.read_sql(f'SELECT timestamp AS day, close FROM "{key}_endofday"', db)
        c["key"] = key
        closes.append(c)
    closes = pd.concat(closes)
    closes["day"] = closes.day.astype("int64")
    grid = pd.merge_asof(grid, closes.sort_values("day"), on="day", by="key")
    grid.loc[grid.key.str.startswith("CASH"), "close"] = 1.0

    rates = []
    for currency in ("USD", "GBP", "CHF"):
        r = pd.read_sql(f'SELECT timestamp AS day, close AS rate FROM "{currency}EUR_endofday"', db)
        r["currency"] = currency
        rates.append(r)
    rates = pd.concat(rates)
    rates["day"] = rates.day.astype("int64")
    grid = pd.merge_asof(grid, rates.sort_values("day"), on="day", by="currency")
    grid.loc[grid.currency == "EUR", "rate"] = 1.0

    grid["value"] = grid.qty * grid.close * grid.rate
    totals = grid.groupby("day").value.sum()
    cent = Decimal("0.01")
    with open(out_path, "w") as out:
        for day, total in totals.items():
            rounded = Decimal(repr(float(total))).quantize(cent, rounding=ROUND_HALF_EVEN)
            out.write(f"{(EPOCH + pd.Timedelta(days=int(day))).date()},{rounded}\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
