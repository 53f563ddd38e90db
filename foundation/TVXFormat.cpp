/*
 * Formats printf-style templates from arguments that carry their own kind. formatWithArgs() scans
 * the template once and takes one argument for each conversion; the argument's kind, not the
 * conversion letter alone, decides what is handed to snprintf, so a mismatch cannot misread
 * memory. Text and objects bypass snprintf and are padded by hand. describeValue() supplies the
 * text for values and calls itself for nested collections.
 */
#include "foundation/TVXFormat.h"

#include <cinttypes>
#include <cstdio>

namespace tvx {

namespace {
std::string formatDouble(double d) {
  char buf[64];
  // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3, and 2.0 as 2.
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}
}  // namespace

// Strings are not quoted, also inside collections: an array of 1 and a dictionary with a = true
// gives "(1, {a = 1})". Dates print as seconds since 1970.
std::string describeValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "(null)";
    case Value::Kind::Bool: return v.boolValue() ? "1" : "0";
    case Value::Kind::Integer: return std::to_string(v.integerValue());
    case Value::Kind::Double: return formatDouble(v.doubleValue());
    case Value::Kind::String: return v.stringValue();
    case Value::Kind::Data: return "<data: " + std::to_string(v.dataValue().length()) + " bytes>";
    case Value::Kind::Date: return formatDouble(v.dateValue().timeIntervalSince1970());
    case Value::Kind::Object: {
      auto o = v.objectValue();
      return o ? o->description() : "(null)";
    }
    case Value::Kind::Array: {
      std::string s = "(";
      bool first = true;
      for (const auto& e : v.arrayValue()) {
        s += first ? "" : ", ";
        s += describeValue(e);
        first = false;
      }
      return s + ")";
    }
    case Value::Kind::Dictionary: {
      std::string s = "{";
      bool first = true;
      for (const auto& [k, e] : v.dictionaryValue()) {
        s += first ? "" : "; ";
        s += k + " = " + describeValue(e);
        first = false;
      }
      return s + "}";
    }
  }
  return "";
}

// Numbers and booleans keep a numeric kind so that %d or %.2f works on a Value directly. The other
// kinds, null included, are turned into text here.
FormatArg::FormatArg(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool: kind = Kind::Signed; i = v.boolValue(); break;
    case Value::Kind::Integer: kind = Kind::Signed; i = v.integerValue(); break;
    case Value::Kind::Double: kind = Kind::Floating; d = v.doubleValue(); break;
    default: kind = Kind::Text; text = describeValue(v); break;
  }
}

FormatArg::FormatArg(const Object* o) : kind(Kind::Text), text(o ? o->description() : "(null)") {}

std::string formatWithArgs(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(format.size() + 16);
  size_t next = 0;
  for (size_t pos = 0; pos < format.size();) {
    char c = format[pos];
    if (c != '%') {
      out += c;
      ++pos;
      continue;
    }
    // Remembers where the conversion starts, so that an unknown or unfinished one can be copied
    // out unchanged.
    size_t start = pos++;
    if (pos < format.size() && format[pos] == '%') {
      out += '%';
      ++pos;
      continue;
    }
    // Width takes at most three digits, and precision a dot and three digits. A fourth digit is
    // read as the conversion letter: "%1234d" comes out as written and uses up no argument.
    std::string flags, width, precision;
    while (pos < format.size() && std::string_view("-+ #0").find(format[pos]) != std::string_view::npos) flags += format[pos++];
    while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9' && width.size() < 3) width += format[pos++];
    if (pos < format.size() && format[pos] == '.') {
      ++pos;
      precision = ".";
      while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9' && precision.size() < 4) precision += format[pos++];
    }
    while (pos < format.size() && std::string_view("hlqztjL").find(format[pos]) != std::string_view::npos) ++pos;
    // The template ended inside a conversion, as in "50%"; the rest is kept as it stands.
    if (pos >= format.size()) {
      out.append(format.substr(start));
      break;
    }
    char conv = format[pos++];
    if (std::string_view("diuxXocfFeEgGs@p").find(conv) == std::string_view::npos) {
      out.append(format.substr(start, pos - start));  // not a conversion: kept as written
      continue;
    }
    if (next >= args.size()) {
      out += "(null)";
      continue;
    }
    const FormatArg& a = args[next++];
    // Length modifiers were skipped and are left out here, since integers are held in 64 bits and
    // get "ll" below. So %hhd prints 300 as 300, without cutting it to a byte.
    const std::string prefix = "%" + flags + width + precision;
    char buf[512];
    bool integerConv = std::string_view("diuxXoc").find(conv) != std::string_view::npos;
    bool floatConv = std::string_view("fFeEgG").find(conv) != std::string_view::npos;
    if (integerConv && (a.kind == FormatArg::Kind::Signed || a.kind == FormatArg::Kind::Unsigned)) {
      if (conv == 'c') {
        std::snprintf(buf, sizeof buf, (prefix + "c").c_str(), static_cast<int>(a.kind == FormatArg::Kind::Signed ? a.i : static_cast<int64_t>(a.u)));
      } else if (conv == 'd' || conv == 'i') {
        long long v = a.kind == FormatArg::Kind::Signed ? a.i : static_cast<long long>(a.u);
        std::snprintf(buf, sizeof buf, (prefix + "lld").c_str(), v);
      } else {
        // A negative value under an unsigned conversion wraps as in C: -1 with %u prints
        // 18446744073709551615.
        unsigned long long v = a.kind == FormatArg::Kind::Unsigned ? a.u : static_cast<unsigned long long>(a.i);
        std::snprintf(buf, sizeof buf, (prefix + "ll" + conv).c_str(), v);
      }
      out += buf;
    } else if ((floatConv || integerConv) && a.kind == FormatArg::Kind::Floating) {
      // A floating argument under an integer conversion is printed with 'f', so 2.5 with %d gives
      // 2.500000.
      std::snprintf(buf, sizeof buf, (prefix + (floatConv ? conv : 'f')).c_str(), a.d);
      out += buf;
    } else if (floatConv && a.kind != FormatArg::Kind::Text && a.kind != FormatArg::Kind::Pointer) {
      // Converts first, because snprintf expects a double for these letters: 3 with %.1f gives
      // 3.0.
      double d = a.kind == FormatArg::Kind::Signed ? static_cast<double>(a.i) : static_cast<double>(a.u);
      std::snprintf(buf, sizeof buf, (prefix + conv).c_str(), d);
      out += buf;
    } else if (a.kind == FormatArg::Kind::Pointer || conv == 'p') {
      std::snprintf(buf, sizeof buf, "%p", a.kind == FormatArg::Kind::Pointer ? a.pointer : nullptr);
      out += buf;
    } else {
      // Reached by text under any conversion but %p, and by numbers under %s or %@.
      std::string text;
      switch (a.kind) {
        case FormatArg::Kind::Signed: text = std::to_string(a.i); break;
        case FormatArg::Kind::Unsigned: text = std::to_string(a.u); break;
        case FormatArg::Kind::Floating: text = formatDouble(a.d); break;
        default: text = a.text; break;
      }
      if (!width.empty()) {
        // At most three digits were collected, so stoul cannot overflow. "%5s" with "ab" puts
        // three spaces in front, and "%-5s" puts them behind.
        size_t w = std::stoul(width);
        if (text.size() < w) {
          if (flags.find('-') != std::string::npos) text.append(w - text.size(), ' ');
          else text.insert(0, w - text.size(), ' ');
        }
      }
      out += text;
    }
  }
  return out;
}

}  // namespace tvx
