#!/usr/bin/env python3
"""The import benchmark's reference: a ChatGPT export imported the plain way, with the standard
library only (zipfile, json.load, sqlite3 with an FTS5 table of the messages).

Usage: reference_import.py ARCHIVE DATABASE. Prints one JSON line of timings in seconds."""
import json
import sqlite3
import sys
import time
import zipfile

SCHEMA = """
PRAGMA journal_mode = WAL;
CREATE TABLE threads (id INTEGER PRIMARY KEY, title TEXT, created_at REAL);
CREATE TABLE messages (id INTEGER PRIMARY KEY, thread_id INTEGER, role TEXT, content TEXT, created_at REAL);
CREATE VIRTUAL TABLE messages_fts USING fts5(title, content, tokenize = 'unicode61 remove_diacritics 0');
"""


def main(archive, database):
    start = time.monotonic()
    with zipfile.ZipFile(archive) as z:
        data = z.read("conversations.json")
    unzipped = time.monotonic()
    conversations = json.loads(data)
    del data
    loaded = time.monotonic()
    conn = sqlite3.connect(database)
    conn.executescript(SCHEMA)
    messages = 0
    with conn:
        for conversation in conversations:
            thread = conn.execute(
                "INSERT INTO threads (title, created_at) VALUES (?, ?)",
                (conversation.get("title"), conversation.get("create_time")),
            ).lastrowid
            for node in (conversation.get("mapping") or {}).values():
                message = node.get("message")
                if not message:
                    continue
                parts = (message.get("content") or {}).get("parts") or []
                text = "\n".join(p for p in parts if isinstance(p, str))
                if not text:
                    continue
                conn.execute(
                    "INSERT INTO messages (thread_id, role, content, created_at) VALUES (?, ?, ?, ?)",
                    (thread, (message.get("author") or {}).get("role"), text, message.get("create_time")),
                )
                messages += 1
        conn.execute(
            "INSERT INTO messages_fts (rowid, title, content) "
            "SELECT m.id, t.title, m.content FROM messages m JOIN threads t ON t.id = m.thread_id"
        )
    done = time.monotonic()
    conn.close()
    print(json.dumps({"unzip_s": unzipped - start, "json_load_s": loaded - unzipped, "total_s": done - start,
                      "messages": messages}))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
