// kestrix-idl: turns the type-library description api/KestrixAPI.idl into
//   - the C++ header of the boundary (pure-virtual interfaces in slot order,
//     IID_/CLSID_/LIBID_ constants, uint32_t enumerations), and
//   - a source file holding the binary description that the library carries
//     in its own ELF section, read back by the type-library loader.
// Usage: kestrix-idl <input.idl> <output header> <output source>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/type_library_format.h"

namespace {

using kestrix::api::typelib::Direction;

// An identifier split as in the C GUID structure, so that it can be printed as an initialiser and
// written field by field.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0, data3 = 0;
  std::uint8_t data4[8] = {};
};

struct Parameter {
  // Goes into the binary description as one byte. The C++ header shows the type and name without
  // it.
  Direction direction = Direction::In;
  std::string type;
  std::string name;
};

struct Method {
  // HRESULT or void; ParseInterface refuses other words.
  std::string returnType;
  std::string name;
  std::vector<Parameter> parameters;
};

struct Interface {
  // Comment lines ready to print, each with its // and newline, as DocBefore builds them.
  std::string doc;
  std::string name;
  std::string parent;
  Guid iid;
  std::string help;
  // In the order of the description, which becomes the order of the virtual functions and so the
  // slot numbers. Moving or inserting a method changes the binary interface.
  std::vector<Method> methods;
};

struct EnumValue {
  std::string name;
  std::uint32_t value = 0;
  std::string code;  // the four characters, when written as a code
};

struct Enumeration {
  // Kept as written, with a leading underscore if there is one. The binary description stores this
  // form, while the header prints CppType's.
  std::string name;
  std::vector<EnumValue> values;
};

struct CoClass {
  std::string name;
  Guid clsid;
  std::string help;
  // Required in practice: Check looks the name up, and an empty one is not known.
  std::string defaultInterface;
};

// The whole parsed description. Parser fills it, Check tests the names in it, and Header and
// Description read it without changing it. The order of the lists is the order of both outputs.
struct Library {
  std::string name;
  Guid libid;
  std::uint16_t major = 0, minor = 0;
  std::uint32_t lcid = 0;
  std::string help;
  std::vector<Enumeration> enums;
  std::vector<Interface> interfaces;
  std::vector<CoClass> coclasses;
};

// ---------------------------------------------------------------- lexing

struct Token {
  // Code is text in single quotes and String text in double quotes, both stored without the
  // quotes. Punct holds one character. End closes the list.
  enum Kind { Word, Number, String, Code, Punct, End } kind;
  std::string text;
  int line;
};

// Splits the source into tokens and sets the /// lines aside with their line numbers. It knows no
// keywords; the meaning of a word is left to Parser.
class Lexer {
 public:
  explicit Lexer(std::string source) : src_(std::move(source)) {}

  // Turns "A = 1;" into Word, Punct, Number, Punct and a closing End. Parser depends on that End:
  // it lets Peek read a token at the end of the input without a bounds check.
  std::vector<Token> Run(std::vector<std::pair<int, std::string>>& docs) {
    std::vector<Token> tokens;
    while (true) {
      SkipSpace(docs);
      if (at_ >= src_.size()) break;
      const char c = src_[at_];
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        tokens.push_back({Token::Word, TakeWhile([](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }), line_});
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        // Letters and dots belong to the token, so 0x409, 1.0 and a uuid part such as 89AB stay
        // whole. Whether the text is a valid number is decided by the parser.
        tokens.push_back({Token::Number, TakeWhile([](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '.'; }), line_});
      } else if (c == '"' || c == '\'') {
        // There are no escapes, and a quoted text has to close on its own line. Stopping at the
        // newline makes the error name the line where the quote began.
        const size_t start = ++at_;
        while (at_ < src_.size() && src_[at_] != c && src_[at_] != '\n') ++at_;
        if (at_ >= src_.size() || src_[at_] != c) Fail("unterminated quote");
        tokens.push_back({c == '"' ? Token::String : Token::Code, src_.substr(start, at_ - start), line_});
        ++at_;
      } else {
        tokens.push_back({Token::Punct, std::string(1, c), line_});
        ++at_;
      }
    }
    tokens.push_back({Token::End, "", line_});
    return tokens;
  }

 private:
  template <typename Pred>
  std::string TakeWhile(Pred pred) {
    const size_t start = at_;
    while (at_ < src_.size() && pred(src_[at_])) ++at_;
    return src_.substr(start, at_ - start);
  }

  void SkipSpace(std::vector<std::pair<int, std::string>>& docs) {
    while (at_ < src_.size()) {
      if (src_[at_] == '\n') {
        // Newlines are counted here alone, which works because no token can contain one.
        ++line_, ++at_;
      } else if (std::isspace(static_cast<unsigned char>(src_[at_]))) {
        ++at_;
      } else if (src_.compare(at_, 2, "//") == 0) {
        const size_t end = src_.find('\n', at_);
        const std::string text = src_.substr(at_, end == std::string::npos ? std::string::npos : end - at_);
        // Text after the three slashes is kept with its line, so that DocBefore can later match it
        // to an interface.
        if (text.compare(0, 3, "///") == 0) docs.emplace_back(line_, text.substr(3));
        // Stops on the newline, not after it, so that the branch above counts the line.
        at_ = end == std::string::npos ? src_.size() : end;
      } else {
        break;
      }
    }
  }

  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("line " + std::to_string(line_) + ": " + what);
  }

  std::string src_;
  size_t at_ = 0;
  int line_ = 1;
};

// ---------------------------------------------------------------- parsing

class Parser {
 public:
  Parser(std::vector<Token> tokens, std::vector<std::pair<int, std::string>> docs)
      : tokens_(std::move(tokens)), docs_(std::move(docs)) {}

  Library Run() {
    Library lib;
    bool haveLibrary = false;
    while (Peek().kind != Token::End) {
      // Read before the keyword is consumed, because DocBefore needs the line on which the
      // interface starts.
      const int line = Peek().line;
      const std::string keyword = Word();
      if (keyword == "library") {
        ParseLibrary(lib);
        haveLibrary = true;
      } else if (keyword == "enum") {
        lib.enums.push_back(ParseEnum());
      } else if (keyword == "interface") {
        lib.interfaces.push_back(ParseInterface(line));
      } else if (keyword == "coclass") {
        lib.coclasses.push_back(ParseCoClass());
      } else {
        Fail("unknown item '" + keyword + "'");
      }
    }
    if (!haveLibrary) Fail("no library block");
    return lib;
  }

 private:
  const Token& Peek() const { return tokens_[at_]; }
  const Token& Take() {
    const Token& t = tokens_[at_];
    // End is not consumed, so at_ stays inside the list however often Take is called.
    if (t.kind != Token::End) ++at_;
    return t;
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("line " + std::to_string(Peek().line) + ": " + what);
  }
  void Expect(const char* punct) {
    if (Peek().kind != Token::Punct || Peek().text != punct) Fail(std::string("expected '") + punct + "'");
    Take();
  }
  bool Accept(const char* punct) {
    if (Peek().kind == Token::Punct && Peek().text == punct) {
      Take();
      return true;
    }
    return false;
  }
  std::string Word() {
    if (Peek().kind != Token::Word) Fail("expected a name");
    return Take().text;
  }
  std::string Text() {
    if (Peek().kind != Token::String) Fail("expected a quoted text");
    return Take().text;
  }
  std::uint32_t Number() {
    if (Peek().kind != Token::Number) Fail("expected a number");
    const std::string text = Take().text;
    size_t used = 0;
    // Base 0 lets the prefix choose: 0x409 is hexadecimal, 1033 decimal, and a leading 0 means
    // octal. The check on used refuses leftovers, so 1.5, which the lexer passes as one token,
    // fails here.
    const unsigned long long v = std::stoull(text, &used, 0);
    if (used != text.size() || v > 0xFFFFFFFFull) Fail("bad number '" + text + "'");
    return static_cast<std::uint32_t>(v);
  }

  // uuid {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX};  The braces hold tokens
  // that are glued back together and checked digit by digit.
  Guid ParseUuid() {
    Expect("{");
    std::string text;
    while (!(Peek().kind == Token::Punct && Peek().text == "}")) {
      if (Peek().kind == Token::End) Fail("unterminated uuid");
      // The lexer cuts 89AB-CDEF into "89AB", "-" and "CDEF"; joining the texts restores it.
      // Spaces between the parts are lost on the way and so are tolerated.
      text += Take().text;
    }
    Expect("}");
    // The semicolon is consumed here, which is why callers go on with continue instead of reaching
    // their own Expect(";").
    Expect(";");
    if (text.size() != 36) Fail("bad uuid '" + text + "'");
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
      const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
      // One comparison catches both a missing hyphen at the four places and a hyphen anywhere
      // else.
      if (hyphen != (text[i] == '-')) Fail("bad uuid '" + text + "'");
      if (!hyphen) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) Fail("bad uuid '" + text + "'");
        hex += text[i];
      }
    }
    // Reads from the 32 digits left without hyphens. For 01234567-89AB-CDEF-0123-456789ABCDEF,
    // data1 is 0x01234567, data2 0x89AB, data3 0xCDEF, and data4 runs from 0x01, 0x23 to 0xEF.
    auto take = [&](size_t first, size_t count) { return static_cast<std::uint32_t>(std::stoul(hex.substr(first, count), nullptr, 16)); };
    Guid g;
    g.data1 = take(0, 8);
    g.data2 = static_cast<std::uint16_t>(take(8, 4));
    g.data3 = static_cast<std::uint16_t>(take(12, 4));
    for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<std::uint8_t>(take(16 + 2 * i, 2));
    return g;
  }

  void ParseLibrary(Library& lib) {
    lib.name = Word();
    Expect("{");
    while (!Accept("}")) {
      const std::string attribute = Word();
      if (attribute == "uuid") {
        lib.libid = ParseUuid();
        continue;
      }
      if (attribute == "version") {
        // The lexer delivers 1.0 as one token, which is split at the dot into major 1 and minor 0.
        const std::string text = Take().text;
        const size_t dot = text.find('.');
        if (dot == std::string::npos) Fail("version needs major.minor");
        lib.major = static_cast<std::uint16_t>(std::stoul(text.substr(0, dot)));
        lib.minor = static_cast<std::uint16_t>(std::stoul(text.substr(dot + 1)));
      } else if (attribute == "lcid") {
        lib.lcid = Number();
      } else if (attribute == "helpstring") {
        lib.help = Text();
      } else {
        Fail("unknown library attribute '" + attribute + "'");
      }
      Expect(";");
    }
  }

  Enumeration ParseEnum() {
    Enumeration e;
    e.name = Word();
    Expect("{");
    while (!Accept("}")) {
      EnumValue v;
      v.name = Word();
      Expect("=");
      if (Peek().kind == Token::Code) {
        v.code = Take().text;
        if (v.code.size() != 4) Fail("a four-character code needs four characters");
        // The first character ends up in the highest byte: 'ABCD' becomes 0x41424344. The cast to
        // an unsigned byte keeps a character above 127 from spreading its sign over the upper
        // bits.
        for (char c : v.code) v.value = (v.value << 8) | static_cast<std::uint8_t>(c);
      } else {
        v.value = Number();
      }
      Expect(";");
      e.values.push_back(v);
    }
    return e;
  }

  // Joins the /// lines between the previous interface's first line and this one. Only interfaces
  // call it and move lastItemLine_, so enums and coclasses do not end the range. "/// text" comes
  // back as "// text".
  std::string DocBefore(int line) {
    std::string doc;
    for (const auto& [docLine, text] : docs_)
      if (docLine < line && docLine > lastItemLine_) doc += "//" + text + "\n";
    lastItemLine_ = line;
    return doc;
  }

  // A type is one word followed by stars, such as void**; qualifiers like const are not part of
  // the language. The result has at least one character, which the later use of back() needs.
  std::string ParseType() {
    std::string type = Word();
    while (Accept("*")) type += "*";
    return type;
  }

  Interface ParseInterface(int line) {
    Interface itf;
    itf.doc = DocBefore(line);
    itf.name = Word();
    Expect(":");
    itf.parent = Word();
    Expect("{");
    bool haveUuid = false;
    while (!Accept("}")) {
      // The first word decides the kind of entry: uuid and helpstring are attributes, and anything
      // else has to be a method's return type.
      const std::string first = Word();
      if (first == "uuid") {
        itf.iid = ParseUuid();
        haveUuid = true;
        continue;
      }
      if (first == "helpstring") {
        itf.help = Text();
        Expect(";");
        continue;
      }
      Method m;
      m.returnType = first;
      if (m.returnType != "HRESULT" && m.returnType != "void") Fail("a method returns HRESULT or void");
      m.name = Word();
      Expect("(");
      if (!Accept(")")) {
        do {
          Parameter p;
          Expect("[");
          const std::string dir = Word();
          if (dir == "in") {
            p.direction = Direction::In;
            // A comma inside the brackets can only continue in,out. The comma between parameters
            // is consumed later, by the loop's condition.
            if (Accept(",")) {
              if (Word() != "out") Fail("expected 'out'");
              p.direction = Direction::InOut;
            }
          } else if (dir == "out") {
            p.direction = Direction::Out;
          } else {
            Fail("a direction is in, out or in,out");
          }
          Expect("]");
          p.type = ParseType();
          p.name = Word();
          // The callee writes through an out or in,out parameter, so its type has to end in a
          // star.
          if (p.direction != Direction::In && p.type.back() != '*') Fail("an out parameter must be a pointer");
          m.parameters.push_back(p);
        } while (Accept(","));
        Expect(")");
      }
      Expect(";");
      itf.methods.push_back(m);
    }
    // Needed because the Guid starts as zeros, which would otherwise go out as the interface's
    // identifier.
    if (!haveUuid) Fail("interface " + itf.name + " has no uuid");
    return itf;
  }

  CoClass ParseCoClass() {
    CoClass c;
    c.name = Word();
    Expect("{");
    while (!Accept("}")) {
      const std::string attribute = Word();
      if (attribute == "uuid") {
        c.clsid = ParseUuid();
        continue;
      }
      if (attribute == "helpstring") {
        c.help = Text();
      } else if (attribute == "default") {
        if (Word() != "interface") Fail("expected 'interface'");
        c.defaultInterface = Word();
      } else {
        Fail("unknown coclass attribute '" + attribute + "'");
      }
      Expect(";");
    }
    return c;
  }

  std::vector<Token> tokens_;
  std::vector<std::pair<int, std::string>> docs_;
  size_t at_ = 0;
  int lastItemLine_ = 0;
};

// ---------------------------------------------------------------- checks

void Check(const Library& lib) {
  // The root of the interfaces is not described in the input, so its name is put in by hand.
  std::vector<std::string> known = {"IUnknown"};
  for (const Interface& i : lib.interfaces) known.push_back(i.name);
  auto isKnown = [&](const std::string& name) {
    for (const std::string& k : known)
      if (k == name) return true;
    return false;
  };
  for (const Interface& i : lib.interfaces)
    if (!isKnown(i.parent)) throw std::runtime_error(i.name + ": unknown base " + i.parent);
  for (const CoClass& c : lib.coclasses)
    if (!isKnown(c.defaultInterface)) throw std::runtime_error(c.name + ": unknown default interface");
}

// ---------------------------------------------------------------- header

std::string CppType(const std::string& type) {
  // C++ enumeration types drop the reserved leading underscore.
  if (type.size() > 1 && type[0] == '_' && std::isupper(static_cast<unsigned char>(type[1]))) return type.substr(1);
  return type;
}

std::string GuidInitialiser(const Guid& g) {
  char text[128];
  std::snprintf(text, sizeof text,
                "{0x%08X, 0x%04X, 0x%04X, {0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X}}", g.data1,
                g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                g.data4[7]);
  return text;
}

std::string GuidText(const Guid& g) {
  char text[64];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

// Builds the header as text, in an order C++ needs: enumerations first, then forward declarations
// so that interfaces can point to one another, then the bodies. A base class must be complete, so
// the description has to put a parent above its children.
std::string Header(const Library& lib) {
  std::ostringstream out;
  out << "// Generated from api/KestrixAPI.idl by kestrix-idl: edit the description, not this file.\n"
         "//\n"
         "// The KestrixAPI boundary: interfaces in slot order, their identifiers and\n"
         "// the enumerations of the type library. Every interface method returns an\n"
         "// HRESULT (the callback's return nothing); out strings and arrays are the\n"
         "// caller's to free with SysFreeString, SafeArrayDestroy or VariantClear.\n"
         "#pragma once\n#include <stdint.h>\n\n#include <cstdint>\n\n#include \"kestrix_com.h\"\n\n";
  // std::hex sticks to the stream, so std::dec has to follow the locale; otherwise the version
  // numbers below would be printed in hexadecimal.
  out << "// Library " << lib.name << " " << lib.major << "." << lib.minor << ", locale 0x" << std::hex << lib.lcid
      << std::dec << ": \"" << lib.help << "\"\n";
  out << "constexpr GUID LIBID_" << lib.name << " = " << GuidInitialiser(lib.libid) << ";  // " << GuidText(lib.libid)
      << "\n";
  out << "constexpr std::uint16_t KESTRIX_TYPELIB_MAJOR = " << lib.major << ";\n";
  out << "constexpr std::uint16_t KESTRIX_TYPELIB_MINOR = " << lib.minor << ";\n\n";
  for (const Enumeration& e : lib.enums) {
    out << "enum " << CppType(e.name) << " : std::uint32_t {\n";
    for (const EnumValue& v : e.values) {
      char value[16];
      std::snprintf(value, sizeof value, "0x%08Xu", v.value);
      // A plain value is printed in decimal, as 5u. One written as a four-character code is
      // printed as 0x41424344u, with the characters 'ABCD' in a comment after it.
      out << "  " << v.name << " = " << (v.code.empty() ? std::to_string(v.value) + "u" : value);
      if (!v.code.empty()) out << ",  // '" << v.code << "'\n";
      else out << ",\n";
    }
    out << "};\n\n";
  }
  for (const Interface& i : lib.interfaces) out << "struct " << i.name << ";\n";
  out << "\n";
  for (const Interface& i : lib.interfaces)
    out << "constexpr IID IID_" << i.name << " = " << GuidInitialiser(i.iid) << ";\n";
  out << "\n";
  for (const Interface& i : lib.interfaces) {
    out << i.doc;
    if (!i.help.empty()) out << "// \"" << i.help << "\"\n";
    out << "struct " << i.name << " : " << i.parent << " {";
    if (i.methods.empty()) {
      out << "};\n\n";
      continue;
    }
    out << "\n";
    // Printed in the order of the description, since the position of a virtual function is its
    // slot.
    for (const Method& m : i.methods) {
      out << "  virtual " << m.returnType << " " << m.name << "(";
      for (size_t p = 0; p < m.parameters.size(); ++p) {
        if (p) out << ", ";
        out << CppType(m.parameters[p].type) << " " << m.parameters[p].name;
      }
      out << ") = 0;\n";
    }
    out << "};\n\n";
  }
  for (const CoClass& c : lib.coclasses) {
    out << "// \"" << c.help << "\", default interface " << c.defaultInterface << "\n";
    out << "constexpr CLSID CLSID_" << c.name << " = " << GuidInitialiser(c.clsid) << ";  // " << GuidText(c.clsid)
        << "\n\n";
  }
  out << "// The library's exports.\n"
         "extern \"C\" {\n"
         "IKestrixFactory* CreateKestrixFactoryInstance();\n"
         "HRESULT DllCanUnloadNow();\n"
         "HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);\n"
         "BOOL DllMain(void* module, DWORD reason, void* reserved);\n"
         "HRESULT DllRegisterServer();\n"
         "HRESULT DllUnregisterServer();\n"
         "}\n";
  return out.str();
}

// ---------------------------------------------------------------- description

class Writer {
 public:
  void U8(std::uint8_t v) { bytes.push_back(v); }
  // 0x1234 is stored as 34 12; U32 puts the low half first in the same way. The comma operator
  // fixes the order of the two calls.
  void U16(std::uint16_t v) { U8(v & 0xFF), U8(v >> 8); }
  void U32(std::uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
  // A length in bytes followed by the characters, with no terminating zero. An empty text is four
  // zero bytes.
  void Text(const std::string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  // 16 bytes: the three numbers low byte first, then data4 as it stands.
  void Id(const Guid& g) {
    U32(g.data1), U16(g.data2), U16(g.data3);
    for (std::uint8_t b : g.data4) U8(b);
  }
  std::vector<std::uint8_t> bytes;
};

// Writes the library as one flat record: a fixed start, then enumerations, interfaces and
// coclasses, each list led by its count. No offsets or tags are stored, so a reader has to follow
// exactly this order, and a field added or moved here needs the same change in the loader. Doc
// comments and the characters of codes are left out.
std::vector<std::uint8_t> Description(const Library& lib) {
  namespace tl = kestrix::api::typelib;
  Writer w;
  w.U32(tl::kMagic);
  w.U32(tl::kFormatVersion);
  w.U32(0);  // total size, patched below
  w.Text(lib.name);
  w.Id(lib.libid);
  w.U16(lib.major), w.U16(lib.minor);
  w.U32(lib.lcid);
  w.U32(tl::kSysKindWin64);
  w.Text(lib.help);
  w.U32(static_cast<std::uint32_t>(lib.enums.size()));
  for (const Enumeration& e : lib.enums) {
    w.Text(e.name);
    w.U32(static_cast<std::uint32_t>(e.values.size()));
    for (const EnumValue& v : e.values) w.Text(v.name), w.U32(v.value);
  }
  w.U32(static_cast<std::uint32_t>(lib.interfaces.size()));
  for (const Interface& i : lib.interfaces) {
    w.Text(i.name);
    w.Id(i.iid);
    w.Text(i.help);
    w.Text(i.parent);
    w.U32(static_cast<std::uint32_t>(i.methods.size()));
    for (const Method& m : i.methods) {
      w.Text(m.name);
      w.Text(m.returnType);
      w.U32(static_cast<std::uint32_t>(m.parameters.size()));
      for (const Parameter& p : m.parameters) {
        w.U8(static_cast<std::uint8_t>(p.direction));
        w.Text(p.type);
        w.Text(p.name);
      }
    }
  }
  w.U32(static_cast<std::uint32_t>(lib.coclasses.size()));
  for (const CoClass& c : lib.coclasses) {
    w.Text(c.name);
    w.Id(c.clsid);
    w.Text(c.help);
    w.Text(c.defaultInterface);
  }
  const auto size = static_cast<std::uint32_t>(w.bytes.size());
  // The size follows two 32-bit values, so it sits at bytes 8 to 11. It counts the whole record,
  // these four bytes included: a size of 0x1234 is stored as 34 12 00 00. A field put in front of
  // it would move the offset.
  for (int i = 0; i < 4; ++i) w.bytes[8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return w.bytes;
}

// Turns the bytes into a C++ array placed in the named section. The used attribute makes the
// compiler keep the array even where no code refers to it.
std::string DescriptionSource(const std::vector<std::uint8_t>& bytes) {
  std::ostringstream out;
  out << "// Generated from api/KestrixAPI.idl by kestrix-idl: the type-library description\n"
         "// that the library carries in its own section \""
      << kestrix::api::typelib::kSectionName
      << "\".\n"
         "#include \"api/type_library_format.h\"\n\n"
         "namespace kestrix::api::typelib {\n\n"
         "__attribute__((used, section(\""
      << kestrix::api::typelib::kSectionName
      << "\"), aligned(8)))\nconst std::uint8_t kEmbeddedDescription[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n   ";
    // Without the cast the stream would print a byte as a character instead of a number. Sixteen
    // values go on a line.
    out << " " << static_cast<unsigned>(bytes[i]) << ",";
  }
  out << "\n};\nconst std::size_t kEmbeddedDescriptionSize = sizeof(kEmbeddedDescription);\n\n"
         "}  // namespace kestrix::api::typelib\n";
  return out.str();
}

void Write(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: kestrix-idl <input.idl> <output header> <output source>\n"
      "  compiles the interface description into the public header and the type library's source\n";
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 4) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the description");
    std::stringstream source;
    source << in.rdbuf();
    std::vector<std::pair<int, std::string>> docs;
    // docs is filled by this call, so it has to finish before docs is moved into the parser.
    std::vector<Token> tokens = Lexer(source.str()).Run(docs);
    const Library lib = Parser(std::move(tokens), std::move(docs)).Run();
    // Both outputs are written after the description has been parsed and checked, so one that is
    // refused leaves earlier output files untouched.
    Check(lib);
    Write(argv[2], Header(lib));
    Write(argv[3], DescriptionSource(Description(lib)));
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
