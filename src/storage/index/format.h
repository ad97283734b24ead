// The map of the full-text index: what it keeps on disk, which file reads and writes each table,
// and where each concern lives. Only index.h is seen above this folder.
//
// Folders
//   query/    the query language: query_parser (text to a tree), query_compile (the tree to phrases
//             and clauses, with the bounds on what one search may cost)
//   search/   running a query: search (the entry point, scopes, hits), word_search (plain words),
//             expression_search (everything else), field_words (a word in one field), ranking
//   postings/ a term's documents: postings (the chunk encodings), posting_store (their tables),
//             term_stats (terms counted from documents, their bounds, the build's writer of them)
//   file/     the index database: index_file (name, schema, meta, document table), open_index (the
//             kept handle), documents (the stored copy of each document), unflushed, large_pages
//   text/     how text becomes tokens: fts5 (the engine's tokenizer), message_text (the Lab's pack)
//   upkeep/   keeping the index: rebuild, bulk_build (the rebuild's threads), import_build (beside
//             an import), maintain (change by change), status, source_changes (the capsule's log)
//
// The index directory (index_dir_for: the capsule path with the extension "idx"), private to the
// user and locked (flock on the directory) by whoever replaces its file, holds:
//   fulltext.sqlite           the index database, in WAL mode
//   fulltext.sqlite.building  a rebuild's file until it is committed and renamed
//   fulltext.unflushed        present while writes may not have reached the disk (unflushed.h)
//
// The index database's tables (format 6):
//   stored (message_id PK, thread_id, project_id, project_name, thread_title, content, created_at,
//           scope)   each document as indexed (content without a leading pack); scope is its two
//                    scope tokens, "p<project id> t<thread id>" (a minus sign written "m")
//   meta (key PK, value)   the keys format, doc_count, slot_count, token_count, db_messages,
//                    source_path, source_inode, tracked, messages_seq, changes_seq (IndexMeta)
//   doc_slots (chunk PK, message_ids, lengths)   the document table, 256 document numbers a chunk:
//                    native int64 message ids and native uint32 lengths in tokens (0 a freed number)
//   terms (term PK, max_part, part_average)   each word's bound on what it adds to a score, and
//                    the average length it was taken at
//   term_postings (term, first_doc, postings)   a word's documents with frequencies, in chunks of
//                    at most 1024 keyed by their first document number (PostingList's encoding)
//   term_places (term, first_doc, places)   the same chunks' places, per document (PlacesChunk)
//   scope_postings (term, first_doc, postings)   a scope token's documents, as term_postings
//
// Owners: every statement on a table is in its owner's file.
//   stored                       file/documents.cpp (DocumentWriter, StoredDocuments, get_fields)
//   meta, doc_slots              file/index_file.cpp (read_meta, write_meta, DocTable)
//   terms                        postings/term_stats.cpp (TermBounds, TermCounter::write)
//   term_postings, term_places,  postings/posting_store.cpp (PostingStore)
//   scope_postings
// Reads of the capsule database, which the index never writes but for clearing the change log:
//   messages, sessions, threads, projects   file/documents.h (kDocumentsSql, the documents' rows;
//                                rebuild, maintain and search add only their WHERE and ORDER BY)
//   fulltext_changes, sqlite_sequence, sqlite_master, the count of messages
//                                upkeep/source_changes.cpp (and clears fulltext_changes once read)
#pragma once
