#!/usr/bin/env python3
"""Writes the recalculation benchmark's inputs into a folder: a document with
one portfolio "Bench" (200 tickers in EUR, USD, GBP and CHF, 80 transactions
each with 20 splits in all, dividends and withdrawals), rate tickers
"USD to EUR", "GBP to EUR", "CHF to EUR", and history_data.db with 20 years
of weekday closes for every ticker and rate (about 1 million rows)."""
import json
import random
import sqlite3
import sys
from datetime import date, timedelta

TICKERS = 200
MOVES = 80
SPLITS = 20
FIRST = date(2005, 1, 3)
LAST = date(2024, 12, 31)
EPOCH = date(1899, 12, 30)
CURRENCIES = ["EUR", "USD", "GBP", "CHF"]


def day_number(d):
    return (d - EPOCH).days


def main(folder):
    rnd = random.Random(13)
    days = []
    d = FIRST
    while d <= LAST:
        if d.weekday() < 5:
            days.append(d)
        d += timedelta(days=1)

    db = sqlite3.connect(f"{folder}/history_data.db")
    db.execute("PRAGMA journal_mode=OFF")
    db.execute("PRAGMA synchronous=OFF")

    def write_series(symbol, start, step, decimals):
        db.execute(f'CREATE TABLE "{symbol}_endofday" (timestamp real primary key, open real, '
                   'high real, low real, close real, volume real)')
        v = start
        rows = []
        for d in days:
            v = max(step, round(v + rnd.uniform(-step, step), decimals))
            rows.append((float(day_number(d)), v, v, v, v, 0.0))
        db.executemany(f'INSERT INTO "{symbol}_endofday" VALUES (?,?,?,?,?,?)', rows)

    rate_tickers = []
    for cur, start in (("USD", 0.85), ("GBP", 1.15), ("CHF", 0.95)):
        write_series(f"{cur}EUR", start, 0.004, 4)
        rate_tickers.append({"Symbol": f"{cur}EUR", "Name": f"{cur} to EUR", "Type": "Currency",
                             "Currency": "EUR"})

    split_tickers = set(rnd.sample(range(TICKERS), SPLITS))
    tickers = []
    for t in range(TICKERS):
        symbol = f"T{t:03d}"
        currency = CURRENCIES[t % len(CURRENCIES)]
        write_series(symbol, rnd.uniform(20, 200), 1.0, 2)
        moves = []
        for _ in range(MOVES - (1 if t in split_tickers else 0)):
            d = rnd.choice(days).isoformat()
            kind = rnd.random()
            forex = round(rnd.uniform(0.8, 1.3), 4) if currency != "EUR" else 1
            if kind < 0.55:
                moves.append({"Date": d, "Type": "Buy", "Shares": rnd.randint(1, 100),
                              "Price": 10, "FOREX": forex})
            elif kind < 0.8:
                moves.append({"Date": d, "Type": "Sell", "Shares": rnd.randint(1, 40),
                              "Price": 10, "FOREX": forex})
            elif kind < 0.93:
                moves.append({"Date": d, "Type": "Dividend", "Price": rnd.randint(5, 300),
                              "FOREX": forex})
            else:
                moves.append({"Date": d, "Type": "Withdraw", "Price": rnd.randint(5, 100),
                              "FOREX": forex})
        if t in split_tickers:
            moves.append({"Date": rnd.choice(days).isoformat(), "Type": "Split",
                          "Ratio": rnd.choice(["2:1", "3:1", "3:2"])})
        moves.sort(key=lambda m: m["Date"])
        tickers.append({"Symbol": symbol, "Name": f"Share {t}", "Type": "Stock",
                        "Currency": currency, "transactions": moves})
    db.commit()
    db.close()

    document = {
        "format": "quovera-portfolio", "version": 1, "name": "Bench", "currency": "EUR",
        "folders": [
            {"name": "Bench", "Currency": "EUR", "Active": True, "tickers": tickers},
            {"name": "Rates", "Currency": "EUR", "Active": False, "tickers": rate_tickers},
        ],
    }
    with open(f"{folder}/bench.json", "w") as f:
        json.dump(document, f)


if __name__ == "__main__":
    main(sys.argv[1])
