// quillform: HTML to Markdown. Include this one header to parse HTML
// (quillform::dom::parseHtml, after quillform::dom::decodeToUtf8 for bytes
// that may not be UTF-8), build a converter (quillform::NewConverter),
// convert (Converter::Convert), add the faithful rules
// (quillform::faithfulRules()) and the GFM rules (quillform::gfmRules()) and
// escape text (quillform::escape::MarkdownCharacters). Each header it
// includes can also be used on its own.
#ifndef QUILLFORM_QUILLFORM_H_
#define QUILLFORM_QUILLFORM_H_

#include <quillform/converter.h>
#include <quillform/dom.h>
#include <quillform/escape.h>
#include <quillform/faithful.h>
#include <quillform/gfm.h>

#endif  // QUILLFORM_QUILLFORM_H_
