// The character encoding of a fetched page, picked the way browsers pick
// it, and the page's text decoded to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quovera::platform {

// The encoding `body` is decoded with, chosen from, in order: a byte-order
// mark (UTF-8, UTF-16LE, UTF-16BE); the charset parameter of
// `content_type_header` ("text/html; charset=..."); a <meta charset> or a
// <meta http-equiv="Content-Type" content="...; charset=..."> within the
// first 1024 bytes; UTF-8 when the bytes are valid UTF-8; else
// windows-1252. A label that names no known encoding is passed over.
//
// The result is one of "UTF-8", "UTF-16LE", "UTF-16BE", "windows-1252" or
// the iconv name of another encoding ("ISO-8859-2", "CP932", "GBK", ...).
// ISO-8859-1, Latin-1 and US-ASCII labels give "windows-1252", as in
// browsers; a UTF-16 label in a meta element gives "UTF-8" (the element
// could not have been read otherwise).
std::string DetectCharset(std::string_view body, std::string_view content_type_header);

// The encoding a charset label names ("latin1", " UTF-8 ", "shift_jis",
// ...), in the form DetectCharset returns; empty when the label names no
// encoding this system decodes.
std::string CharsetForLabel(std::string_view label);

// `bytes` in `charset` (a name as DetectCharset returns) converted to
// UTF-8. Invalid or incomplete sequences become U+FFFD. Never throws for
// bad input.
std::string ConvertToUtf8(std::string_view bytes, std::string_view charset);

// The page `body` decoded to UTF-8 with the encoding DetectCharset picks,
// its byte-order mark removed.
std::string DecodeToUtf8(std::string_view body, std::string_view content_type_header);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace quovera::platform
