// The native part of the quillform Python package (quillform._quillform):
// a converter built from the keyword options of quillform.Converter, the
// same settings the quillform command builds from its flags, so that both
// write the same Markdown. quillform/__init__.py gives the public signatures
// and docstrings.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillform/converter.h>
#include <quillform/dom.h>

#include "base/ascii.h"
#include "cmd/quillform/cli.h"
#include "dom/charset.h"

namespace py = pybind11;

namespace quillform::python {
namespace {

// "heading-style" as the keyword "heading_style".
std::string keywordOf(std::string_view flag) {
  std::string name(flag);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

std::string typeName(const py::handle& value) { return py::str(py::type::handle_of(value).attr("__name__")); }

std::string requireStr(const py::handle& value, std::string_view keyword) {
  if (!py::isinstance<py::str>(value))
    throw py::type_error(std::string(keyword) + " must be a str, not " + typeName(value));
  return value.cast<std::string>();
}

// `value` as lower-cased tag names: any iterable of non-empty str except a
// str or bytes itself (whose characters would each become a name).
std::vector<std::string> tagNames(const py::handle& value, std::string_view keyword) {
  if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) || !py::isinstance<py::iterable>(value))
    throw py::type_error(std::string(keyword) + " must be an iterable of tag names, not " + typeName(value));
  std::vector<std::string> names;
  for (const py::handle item : value) {
    const std::string name = requireStr(item, std::string(keyword) + " items");
    if (name.empty()) throw py::value_error(std::string(keyword) + " holds an empty tag name");
    names.push_back(base::asciiLower(name));
  }
  return names;
}

// The settings the keyword options ask for; every value is checked as the
// command checks its flags. Keywords not given keep the command's defaults.
cli::Settings settingsFrom(const py::kwargs& options) {
  cli::Settings s;
  size_t used = 0;
  // The value given for `keyword`; a null handle when it was not given (None
  // stands for "not set" only where the signature allows it).
  auto take = [&](const char* keyword) -> py::object {
    if (!options.contains(keyword)) return py::object();
    ++used;
    return options[keyword];
  };
  for (const cli::OptionFlag& flag : cli::optionFlags()) {
    const std::string keyword = keywordOf(flag.name);
    py::object value = take(keyword.c_str());
    if (!value) continue;
    std::string text = requireStr(value, keyword);
    if (!cli::allowsValue(flag, text))
      throw py::value_error("invalid value '" + text + "' for " + keyword + "; allowed: " +
                            std::string(flag.accepts));
    s.options.*flag.field = std::move(text);
  }
  if (py::object v = take("gfm")) s.gfm = py::bool_(v);
  if (py::object v = take("faithful")) s.faithful = py::bool_(v);
  if (py::object v = take("domain")) s.domain = requireStr(v, "domain");
  if (py::object v = take("keep")) s.keep = tagNames(v, "keep");
  if (py::object v = take("remove")) s.remove = tagNames(v, "remove");
  if (py::object v = take("selector"); v && !v.is_none()) {
    s.selector = requireStr(v, "selector");
    if (!dom::Selector(s.selector).valid()) throw py::value_error("invalid selector '" + s.selector + "'");
  }
  if (py::object v = take("encoding"); v && !v.is_none()) {
    s.encoding = requireStr(v, "encoding");
    if (dom::encodingForLabel(s.encoding).empty())
      throw py::value_error("unknown encoding '" + s.encoding + "' (a label such as utf-8, windows-1252, gbk)");
  }
  if (used != options.size()) {
    for (const auto& item : options) {
      const std::string name = py::str(item.first);
      bool known = false;
      for (const char* k : {"gfm", "faithful", "domain", "keep", "remove", "selector", "encoding"}) known |= name == k;
      for (const cli::OptionFlag& flag : cli::optionFlags()) known |= keywordOf(flag.name) == name;
      if (!known) throw py::type_error("unexpected keyword argument '" + name + "'");
    }
  }
  return s;
}

// A converter built once; convert() may run in many threads at once, each
// without the GIL while it parses and converts.
class PyConverter {
 public:
  explicit PyConverter(const py::kwargs& options)
      : settings_(settingsFrom(options)), converter_(cli::newConverter(settings_)) {}

  py::str convert(const py::handle& html) const {
    std::string markdown;
    std::string error;
    if (py::isinstance<py::bytes>(html) || py::isinstance<py::bytearray>(html) ||
        py::isinstance<py::memoryview>(html)) {
      // Bytes are read as the command reads a file.
      PyObject* copy = PyBytes_FromObject(html.ptr());
      if (copy == nullptr) throw py::error_already_set();
      std::string bytes = py::reinterpret_steal<py::bytes>(copy);
      py::gil_scoped_release unlocked;
      dom::Result<std::string> text = cli::decodeInput(bytes, settings_.encoding);
      if (!text.ok()) {
        error = text.error;
      } else {
        dom::Result<std::string> md = cli::convertWith(*converter_, text.value, settings_.selector);
        markdown = std::move(md.value);
        error = std::move(md.error);
      }
    } else if (py::isinstance<py::str>(html)) {
      if (!settings_.encoding.empty())
        throw py::type_error("encoding applies to bytes; html is already a str");
      std::string text = html.cast<std::string>();
      py::gil_scoped_release unlocked;
      // The same path as bytes that are valid UTF-8: a leading byte-order
      // mark (U+FEFF) is dropped.
      dom::Result<std::string> decoded = cli::decodeInput(text, "");
      dom::Result<std::string> md = cli::convertWith(*converter_, decoded.value, settings_.selector);
      markdown = std::move(md.value);
      error = std::move(md.error);
    } else {
      throw py::type_error("html must be str or bytes, not " + typeName(html));
    }
    if (!error.empty()) throw py::value_error(error);
    // The converter writes valid UTF-8 whenever it reads UTF-8; bytes it
    // could not decode are kept as they were, so decode leniently.
    PyObject* str = PyUnicode_DecodeUTF8(markdown.data(), static_cast<Py_ssize_t>(markdown.size()), "replace");
    if (str == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(str);
  }

 private:
  cli::Settings settings_;
  std::unique_ptr<Converter> converter_;
};

}  // namespace
}  // namespace quillform::python

PYBIND11_MODULE(_quillform, m) {
  using quillform::python::PyConverter;
  m.doc() = "The native part of the quillform package; use quillform.convert and quillform.Converter.";
  m.attr("__version__") = QUILLFORM_VERSION;
  py::class_<PyConverter>(m, "Converter")
      .def(py::init<const py::kwargs&>(), "A converter for the keyword options of quillform.Converter.")
      .def("convert", &PyConverter::convert, py::arg("html"),
           "The Markdown of html (str, or bytes decoded as the quillform command decodes a file).");
}
