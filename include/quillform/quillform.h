// quillform: HTML to Markdown. Include this one header; the one call most
// programs need is quillform::ConvertHtml:
//
//     #include <quillform/quillform.h>
//
//     #include <cstdio>
//     #include <string>
//
//     int main() {
//       const std::string html =
//           "<h1>Notes</h1><p>Some <em>words</em> and <del>old</del> ones.</p>"
//           "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>";
//
//       // The CommonMark rules, every option at its default.
//       std::string md = quillform::ConvertHtml(html);
//       std::printf("%s\n----\n", md.c_str());
//       // # Notes
//       //
//       // Some _words_ and old ones.
//       //
//       // ab12
//
//       // One option changed, and the faithful and GFM rule sets added (the
//       // command's --heading-style=setext --faithful --gfm). The GFM rules
//       // come last so that its table rules take the cells.
//       quillform::Options options = quillform::DefaultOptions();
//       options.HeadingStyle = "setext";
//       md = quillform::ConvertHtml(html, options, {quillform::faithfulRules(), quillform::gfmRules()});
//       std::printf("%s\n", md.c_str());
//       // Notes
//       // =====
//       //
//       // Some _words_ and ~~old~~ ones.
//       //
//       // | a | b |
//       // | --- | --- |
//       // | 1 | 2 |
//     }
//
// For bytes that may not be UTF-8, quillform::dom::decodeToUtf8 first. To
// convert many pages with the same rules, or only part of a page, or to add
// rules of your own: parse with quillform::dom::parseHtml, build a converter
// once with quillform::NewConverter (it may convert from many threads at
// once), add rule sets with Converter::AddRules and call Converter::Convert
// on the nodes whose children you want. Markdown escaping of a text on its
// own: quillform::escape::MarkdownCharacters. Each header included below can
// also be used on its own.
#ifndef QUILLFORM_QUILLFORM_H_
#define QUILLFORM_QUILLFORM_H_

#include <quillform/converter.h>
#include <quillform/dom.h>
#include <quillform/escape.h>
#include <quillform/faithful.h>
#include <quillform/gfm.h>

#endif  // QUILLFORM_QUILLFORM_H_
