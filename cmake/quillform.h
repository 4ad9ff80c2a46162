// quillform: HTML to Markdown. Include this one header to parse HTML
// (dom::parseHtml), build a converter (quillform::NewConverter) and convert
// (Converter::Convert); the GFM rules are in converter/gfm/gfm.h.
#ifndef QUILLFORM_QUILLFORM_H_
#define QUILLFORM_QUILLFORM_H_

#include "converter/converter.h"
#include "converter/escape/escape.h"
#include "converter/markdown.h"
#include "dom/dom.h"
#include "dom/selector.h"

#endif  // QUILLFORM_QUILLFORM_H_
