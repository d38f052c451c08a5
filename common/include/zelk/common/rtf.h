#pragma once
// Rich text files, as word processors save them, turned into the HTML subset that Qt's rich
// text views show. The help files of the programs are read this way.
//
// Kept: paragraphs (\par, \pard, alignment \ql \qc \qr \qj, spacing \sb \sa, indents \li \fi),
// line breaks (\line), bold, italic, underline and strike-through on and off, font sizes (\fsN,
// half-points), colours (\colortbl, \cfN), \uN Unicode characters with the \ucN fallback
// skipped, \'xx bytes as windows-1251, \tab, the escaped \\ \{ \}, the special characters
// (\~ \_ \emdash \bullet \lquote ...), and groups, which restore the formatting they changed.
// Skipped: every ignorable destination ({\*\...}), the font table, the style sheet, the document
// information, pictures, objects, headers, footers and footnotes, and every control word not
// listed here.
//
// The file comes from the user's disk: the reader never throws and never recurses, bounds what
// it reads, how deep groups nest and how much it writes, and makes the best of malformed text.
#include <cstddef>
#include <string>
#include <string_view>

namespace zelk::common {

// Bytes of a file read at most; the rest is dropped.
inline constexpr std::size_t kRtfMaxInput = 1024 * 1024;
// Groups nested deeper than this are dropped with everything inside them.
inline constexpr std::size_t kRtfMaxDepth = 100;
// HTML bytes written at most; the text stops where this is reached.
inline constexpr std::size_t kRtfMaxOutput = 8 * 1024 * 1024;

struct RtfHtml {
    std::string html;    // "<html><body>...</body></html>", UTF-8
    bool isRtf = false;  // the text opened with "{\rtf"
    // false: the input or the output was cut at its bound, groups beyond the depth bound were
    // dropped, or the text ended inside a group or an escape.
    bool complete = true;
};

// Never throws; text that is no rich text at all comes out as plain paragraphs.
RtfHtml rtfToHtml(std::string_view rtf);

}  // namespace zelk::common
