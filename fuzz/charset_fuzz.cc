// Charset detection and conversion on arbitrary bytes. The first byte picks
// the Content-Type header, the second an override label; the rest is the
// body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quillform/dom.h>

#include "fuzz/fuzz_util.h"
#include "dom/charset.h"

namespace dom = quillform::dom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Chooser in(data, size);
  // Static, so the lists are built once and not for each input. They mix known, quoted, unknown
  // and empty charset values.
  static const std::vector<std::string> contentTypes = {
      "", "text/html", "text/html; charset=gbk", "text/html;charset=\"Shift_JIS\"",
      "text/html; charset=utf-16le", "text/html; charset=big5", "text/html; charset=bogus",
      "text/html; charset=euc-kr", "text/html; charset=iso-8859-2", "text/html; charset=",
  };
  static const std::vector<std::string> labels = {
      "", "utf-8", "gb2312", "GB18030", " windows-1251 ", "euc-jp", "iso-2022-jp", "utf-16be",
      "koi8-r", "x-user-defined", "hz-gb-2312", "macintosh", "nonsense",
  };
  const std::string& contentType = contentTypes[in.pick(contentTypes.size())];
  const std::string& label = labels[in.pick(labels.size())];
  std::string_view body = in.rest();

  std::string encoding = dom::detectEncoding(body, contentType);
  // These three calls are run on raw bytes to bring out crashes; their results are not compared.
  // substr(0, n) accepts a body shorter than n, even an empty one.
  std::string meta = dom::metaEncoding(body);
  std::string param = dom::charsetParameter(body.substr(0, 200));
  std::string mapped = dom::encodingForLabel(body.substr(0, 40));
  if (!encoding.empty()) {
    // Mapping a name again must not change it, so a detected name can be passed on wherever a
    // label is accepted.
    fuzz::check(dom::encodingForLabel(encoding) == encoding, "a detected name maps to itself");
    // A conversion may be refused; the output is checked when it succeeds.
    std::string out;
    // fuzz/regressions/charset_fuzz-utf8-bom-five-byte-form.bin once broke
    // this for UTF-8 itself.
    if (dom::convertToUtf8(body, encoding, out))
      fuzz::check(fuzz::isValidUtf8(out), "converted text is valid UTF-8");
  }
  std::string decoded = dom::decodeToUtf8(body, contentType, label);
  // This must hold against a contradicting header too, such as UTF-8 text sent with charset=gbk.
  // An override label may reinterpret the bytes, so those inputs are left out.
  if (label.empty() && fuzz::isValidUtf8(body))
    fuzz::check(decoded == body, "valid UTF-8 without an override is kept as it is");
  return 0;
}
