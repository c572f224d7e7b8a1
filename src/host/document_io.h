// Portfolio documents as JSON files a person can read and edit.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "host/model.h"

namespace quovera::host {

// A document that cannot be read: what() names the file and the place.
class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a document. Throws DocumentError for a missing file, text that is
// not JSON (with line and column) or a required field missing (with the
// JSON path of the object that lacks it).
std::shared_ptr<DocumentImpl> LoadDocument(const std::string& path, platform::Clock* clock,
                                           HistoryStore* history, const ExchangeRates* rates);
std::shared_ptr<DocumentImpl> ParseDocument(const std::string& text, const std::string& origin,
                                            platform::Clock* clock, HistoryStore* history,
                                            const ExchangeRates* rates);

// The document as JSON text.
std::string SerializeDocument(const DocumentImpl& document);

// Writes the document atomically: a temporary file beside `path`, flushed
// to disk, then renamed over it. Where `path` holds a document already, what
// did not change is written as it was there: keys in their order, numbers as
// they were written. Hidden values and folder totals that are empty text are
// not written. Throws DocumentError on failure; the old file is then
// untouched.
void SaveDocument(const DocumentImpl& document, const std::string& path);

// Writes `text` to `path` atomically, as SaveDocument does: the temporary
// file ".NAME.tmpPID" beside the file, then renamed over it. The new file
// keeps the old one's mode and owner; a symbolic link is followed and its
// target replaced in the target's folder.
void WriteFileAtomically(const std::string& path, const std::string& text);

// Removes the temporary files that processes which are gone left beside
// `path` when they were stopped in the middle of WriteFileAtomically.
// Returns how many were removed.
int RemoveStaleTemporaryFiles(const std::string& path);

}  // namespace quovera::host
