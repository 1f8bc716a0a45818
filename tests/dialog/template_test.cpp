// The Linux model's copy of CONFIG_DLG against the resource script that goes
// into the Windows module, so that the two cannot drift apart.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/dialog_model.h"

namespace {

// A file that cannot be opened gives an empty string and no error of its own. The test then stops
// at its check for a header line or for a known id.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(TR8K_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits a line of the script into words, quoted texts (kept with their
// quotes) and the punctuation , and |.
std::vector<std::string> Tokens(const std::string& line) {
  // For example, PUSHBUTTON "Cancel", IDCANCEL, 200 becomes six tokens: the keyword, the quoted
  // caption, a comma, the id, a comma and the number. Keeping commas as tokens lets Arguments find
  // the borders later.
  std::vector<std::string> tokens;
  size_t at = 0;
  while (at < line.size()) {
    char c = line[at];
    // The cast keeps bytes above 127 from reaching isspace as negative numbers, for which its
    // behaviour is undefined.
    if (std::isspace((unsigned char)c)) {
      ++at;
    } else if (c == '"') {
      size_t end = line.find('"', at + 1);
      // The quoted text is taken in one piece, so blanks, commas and bars inside a caption do not
      // split it.
      tokens.push_back(line.substr(at, end - at + 1));
      at = end + 1;
    } else if (c == ',' || c == '|') {
      tokens.push_back(std::string(1, c));
      ++at;
    } else {
      size_t end = at;
      while (end < line.size() && !std::isspace((unsigned char)line[end]) && line[end] != ',' && line[end] != '|')
        ++end;
      tokens.push_back(line.substr(at, end - at));
      at = end;
    }
  }
  return tokens;
}

std::string Unquote(const std::string& token) {
  // The length check keeps a lone quote from being taken for a pair. Words without a leading quote
  // come back unchanged.
  return token.size() >= 2 && token.front() == '"' ? token.substr(1, token.size() - 2) : token;
}

// Arguments separated by commas; each is the list of its words without '|'.
std::vector<std::vector<std::string>> Arguments(const std::vector<std::string>& tokens, size_t from) {
  // Starting with one empty list gives the first word a place to go and means the result is never
  // empty. The tokens 10 , A | B become two arguments, {10} and {A, B}, and two commas in a row
  // leave an empty argument, so later positions do not shift.
  std::vector<std::vector<std::string>> arguments(1);
  for (size_t i = from; i < tokens.size(); ++i) {
    if (tokens[i] == ",")
      arguments.emplace_back();
    else if (tokens[i] != "|")
      arguments.back().push_back(tokens[i]);
  }
  return arguments;
}

// The resource script in a form the test can compare. The controls keep the order of the script,
// because the test matches them with the model's controls by index.
struct Script {
  std::map<std::string, int> ids;                               // from resource.h and the system's two
  std::map<std::string, std::vector<std::string>> styleMacros;  // the script's own #defines
  std::vector<std::string> header;                              // lines before BEGIN
  std::vector<std::vector<std::string>> controls;               // token lists between BEGIN and END
};

Script ReadScript() {
  Script script;
  // These two are entered by hand because the identifiers come from the system's headers and not
  // from resource.h.
  script.ids = {{"IDOK", 1}, {"IDCANCEL", 2}};
  std::istringstream ids(ReadSource("plugin/dialog/resource.h"));
  for (std::string line; std::getline(ids, line);) {
    std::vector<std::string> t = Tokens(line);
    // Needing three tokens skips a #define without a value, such as an include guard. An id of
    // (-1) is kept as 65535, its value in 16 bits, which is how the model's rows hold it.
    if (t.size() == 3 && t[0] == "#define") script.ids[t[1]] = std::stoi(t[2] == "(-1)" ? "65535" : t[2]);
  }
  std::istringstream rc(ReadSource("plugin/dialog/config_dialog.rc"));
  // The place in the script decides what a line means: before BEGIN it describes the dialog, and
  // between BEGIN and END it describes a control. Lines after END are ignored, apart from #define
  // lines.
  enum { Header, Body, Done } where = Header;
  for (std::string line; std::getline(rc, line);) {
    std::vector<std::string> t = Tokens(line);
    // The test for an empty list has to come first, since t[0] does not exist on a blank line.
    if (t.empty() || t[0].rfind("//", 0) == 0) continue;
    if (t[0] == "#define") {
      // Counting from token 2 skips the #define and the name. The words of a style are joined by
      // bars alone, so they all land in the first argument.
      script.styleMacros[t[1]] = Arguments(t, 2)[0];
    } else if (t[0] == "BEGIN") {
      where = Body;
    } else if (t[0] == "END") {
      where = Done;
    } else if (where == Header && t[0][0] != '#') {
      // The line is kept whole, because the test compares the header lines as exact text, blanks
      // included.
      script.header.push_back(line);
    } else if (where == Body) {
      script.controls.push_back(t);
    }
  }
  return script;
}

bool Has(const std::vector<std::string>& words, const std::string& word) {
  for (const std::string& w : words)
    if (w == word) return true;
  return false;
}

// Walks the model and the script side by side: first the dialog's size, caption, font and style,
// then control by control, and last the two style macros the controls refer to.
TEST(DialogTemplate, ModelMatchesTheResourceScript) {
  const DialogTemplate* model = PlatformFindDialogTemplate("CONFIG_DLG");
  ASSERT_NE(nullptr, model);
  Script script = ReadScript();

  std::ostringstream size;
  size << "CONFIG_DLG DIALOG 0, 0, " << model->width << ", " << model->height;
  ASSERT_FALSE(script.header.empty());
  EXPECT_EQ(size.str(), script.header[0]);
  EXPECT_TRUE(Has(script.header, std::string("CAPTION \"") + model->caption + "\""));
  EXPECT_TRUE(Has(script.header, "FONT 8, \"MS Sans Serif\""));
  EXPECT_TRUE(Has(script.header, "STYLE DS_MODALFRAME | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU"));

  // Stops here if the counts differ, because the loop uses one index for both lists.
  ASSERT_EQ((size_t)model->controlCount, script.controls.size());
  for (int i = 0; i < model->controlCount; ++i) {
    const DialogControlTemplate& row = model->controls[i];
    const std::vector<std::string>& t = script.controls[i];
    SCOPED_TRACE("control " + std::to_string(i + 1) + ": " + t[0]);
    // Captioned statements put the caption first; the rest start at the id.
    const std::string& kind = t[0];
    bool captioned = kind != "EDITTEXT" && kind != "COMBOBOX";
    // A captioned statement has the keyword, the caption and a comma before its id, so its
    // arguments start at token 3. In the others the id follows the keyword directly.
    std::vector<std::vector<std::string>> args = Arguments(t, captioned ? 3 : 1);
    std::string caption = captioned ? Unquote(t[1]) : "";
    if (kind == "CONTROL") {
      ASSERT_EQ(7u, args.size());
      EXPECT_EQ("\"msctls_updown32\"", args[1].at(0));
      EXPECT_EQ(std::vector<std::string>{"SPIN_STYLE"}, args[2]);
      // A CONTROL statement carries class and style between the id and the rectangle. Removing
      // both leaves id, x, y, width and height, so the checks below use the same positions for all
      // kinds.
      args.erase(args.begin() + 1, args.begin() + 3);
    }
    ASSERT_GE(args.size(), 5u);
    ASSERT_EQ(1u, args[0].size());
    // Confirms that the name is known before it is looked up, since operator[] on the map would
    // add an unknown name with the value 0.
    ASSERT_TRUE(script.ids.count(args[0][0])) << args[0][0];
    EXPECT_EQ(row.id, script.ids[args[0][0]]);
    EXPECT_EQ(row.caption, caption);
    const int rectangle[] = {row.x, row.y, row.width, row.height};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(std::to_string(rectangle[k]), args[1 + k].at(0)) << "rectangle " << k;
    // Only statements that spell out a style have a sixth argument. For the rest the list stays
    // empty and Has answers false.
    std::vector<std::string> style = args.size() > 5 ? args[5] : std::vector<std::string>();

    const std::map<std::string, DialogControlKind> kinds = {
        {"DEFPUSHBUTTON", DialogControlKind::DefaultButton}, {"PUSHBUTTON", DialogControlKind::Button},
        {"GROUPBOX", DialogControlKind::GroupBox},           {"LTEXT", DialogControlKind::Label},
        {"COMBOBOX", DialogControlKind::DropDownList},       {"EDITTEXT", DialogControlKind::Edit},
        {"CONTROL", DialogControlKind::UpDown},              {"AUTOCHECKBOX", DialogControlKind::CheckBox},
    };
    ASSERT_TRUE(kinds.count(kind));
    EXPECT_EQ(kinds.at(kind), row.kind);
    if (kind == "COMBOBOX") {
      EXPECT_EQ(std::vector<std::string>{"LIST_STYLE"}, style);
    }
    if (kind == "EDITTEXT") {
      // Compares the two answers with each other, so a flag missing from either side fails,
      // whichever side has it.
      EXPECT_EQ((row.editFlags & DialogEditDigitsOnly) != 0, Has(style, "ES_NUMBER"));
      EXPECT_EQ((row.editFlags & DialogEditAutoScroll) != 0, Has(style, "ES_AUTOHSCROLL"));
    }
    // Every up-down spins the edit just before it.
    if (row.kind == DialogControlKind::UpDown) {
      EXPECT_EQ(DialogControlKind::Edit, model->controls[i - 1].kind);
    }
  }

  const std::vector<std::string> spin = {"UDS_AUTOBUDDY", "UDS_ALIGNRIGHT", "UDS_SETBUDDYINT", "UDS_NOTHOUSANDS",
                                         "UDS_ARROWKEYS"};
  // The order of the words counts as well, because whole lists are compared.
  EXPECT_EQ(spin, script.styleMacros["SPIN_STYLE"]);
  const std::vector<std::string> list = {"CBS_DROPDOWNLIST", "WS_VSCROLL", "WS_TABSTOP"};
  EXPECT_EQ(list, script.styleMacros["LIST_STYLE"]);
}

}  // namespace
