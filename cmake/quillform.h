// quillform: HTML to Markdown. Include this one header to parse HTML
// (dom::parseHtml), build a converter (quillform::NewConverter) and convert
// (Converter::Convert) and add the GFM rules (quillform::gfmRules()).
#ifndef QUILLFORM_QUILLFORM_H_
#define QUILLFORM_QUILLFORM_H_

#include "converter/converter.h"
#include "converter/escape/escape.h"
#include "converter/gfm/gfm.h"
#include "converter/markdown.h"
#include "dom/dom.h"
#include "dom/selector.h"

#endif  // QUILLFORM_QUILLFORM_H_
