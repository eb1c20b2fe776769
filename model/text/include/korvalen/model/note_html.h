// The stored form of a note's body: HTML of the note editor's schema, made safe to show. The
// server and the engine both store what NoteBodyToStore gives, so a note reads the same on every
// device and a resent edit changes nothing more.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "korvalen/model/status.h"

namespace korvalen::model {

// The longest stored note body, in UTF-16 code units of its sanitised HTML.
inline constexpr std::size_t kMaxNoteBodyLength = 50000;
// The deepest nesting of elements a note body may have (the editor writes a few levels).
inline constexpr std::size_t kMaxNoteHtmlDepth = 256;

// Plain text as note HTML: one <p> per line (lines end at CR LF or LF), with &, < and >
// written as entities.
std::string PlainTextToNoteHtml(std::string_view text);

// A stored body as note HTML: a body with no tag ("<" followed by a letter) but a line feed is an
// old plain body and goes through PlainTextToNoteHtml; anything else is returned unchanged.
std::string AsNoteHtml(std::string_view body);

// The allow-listed subset of `html`, parsed as the children of a <body> and written back from
// the tree by the HTML serialisation rules (never source bytes):
// - kept elements: p, h1-h6, strong, em, s, code, pre, blockquote, ul, ol, li, br, hr, a, img;
//   script, style, frames, embedded objects, svg, math, templates and other non-text elements
//   are dropped with their content; any other element is unwrapped (its content kept).
// - kept attributes, in source order: on a, href (http, https, mailto, tel, or /item/<uuid>),
//   data-item (a UUID), data-variant (a UUID), data-label; on img, src (http or https), data-file
//   and data-variant (UUIDs). Any other attribute or value is dropped.
// - an a with a kept href has target="_blank" and rel="noopener noreferrer" (kept in place when
//   present, else added at the end); an a without one (an item reference) has neither.
// - a block element inside a paragraph-like or inline element, an li outside a list and an a
//   inside an a are unwrapped, so reading the result back gives the same tree.
// Idempotent: SanitizeNoteHtml(*SanitizeNoteHtml(x)) == SanitizeNoteHtml(x). What the editor
// writes passes unchanged. nullopt when `html` is not valid UTF-8 or its elements may nest deeper
// than kMaxNoteHtmlDepth (estimated from the tags before parsing).
std::optional<std::string> SanitizeNoteHtml(std::string_view html);

// The body a note stores for an incoming `p_body`: sanitised. Fails with "BAD_ARG:p_body" when
// SanitizeNoteHtml refuses it (not valid UTF-8, nested too deep) and
// "BAD_ARG:note_body_len:<got>:50000" when the sanitised HTML (or the incoming text, past twice the
// limit) is longer than kMaxNoteBodyLength units.
Result<std::string> NoteBodyToStore(std::string_view body);

}  // namespace korvalen::model
