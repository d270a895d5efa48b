// SPDX-License-Identifier: GPL-3.0-or-later
#include "Documents.h"

#include <algorithm>
#include <set>

#include "InstantText.h"
#include "quorvel/core/ResetRule.h"

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION must name the project's version"
#endif

namespace quorvel::cli {

namespace {

constexpr std::size_t kWidth = 92;

// Shared by the --help text, where it is wrapped to kWidth, and the man page's DESCRIPTION, where
// it is escaped by roff; a change to the wording shows in both.
constexpr std::string_view kAbout =
    "Reads and changes the Quorvel pool library from the command line: the same file, with "
    "the same rules, as the Quorvel app. Every command works at one instant, now unless --at "
    "names another.";

constexpr std::string_view kOutput =
    "Plain text for people, with control characters in pool names shown as escapes. --json "
    "prints one compact JSON document with sorted keys; its instants are Unix seconds, and each "
    "pool's zoneID stands beside its date texts. status --waybar prints one JSON line with "
    "text, tooltip, percentage and class: ok, low (at or below the pool's low threshold, as set "
    "with alerts), empty, or error when the "
    "library cannot be read, which still exits 0 so that a bar shows it. add prints the new "
    "pool's id and log the new entry's id; the other changes print nothing. With "
    "--review-sample a change says on standard error that nothing was saved.";

constexpr std::string_view kExitStatus =
    "0 success; 1 the command failed, its message is on standard error and the library is "
    "unchanged; 2 wrong usage.";

constexpr std::string_view kFiles =
    "The library is $XDG_DATA_HOME/Quorvel/pools-v1.json (~/.local/share/Quorvel/pools-v1.json "
    "when XDG_DATA_HOME is not set). Changes take a lock file named after the library's path in "
    "$XDG_RUNTIME_DIR/Quorvel/ (~/.local/state/Quorvel/locks/ without a runtime folder), out "
    "of reach of any file-sync tool, so quorvelctl and the app can change the library side by "
    "side. Reading commands keep the "
    "library as they last decoded it in $XDG_CACHE_HOME/Quorvel/books/ (~/.cache/Quorvel/books/) "
    "and use it only while the library file is unchanged; it may be deleted at any time. A "
    "membership of a sync folder, the pools' sources and which uses they gave are kept in "
    "$XDG_CONFIG_HOME/Quorvel/settings-v1.json, and "
    "this machine's id in $XDG_STATE_HOME/Quorvel/machine-id (~/.local/state/Quorvel/); in the "
    "sync folder this machine writes quorvel-machine-ID.json alone.";

// Columns a text takes on a terminal: its code points.
std::size_t columns(std::string_view text) {
  // Counts every byte except UTF-8 continuation bytes (those of the form 10xxxxxx), so each code
  // point counts once: a three-byte "…" takes one column, the same as "a".
  return std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// `text` in lines of at most kWidth columns; the first line continues a line already
// `start` columns wide, the others are indented by `indent`. Line breaks in `text` stay.
// Without `fill` the lines are kept as they are, only indented.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t start,
                    bool fill = true) {
  // Without fill, the text is copied byte for byte and each '\n' gains `indent` spaces after it,
  // so lines laid out by hand keep their own spacing.
  std::string out;
  if (!fill) {
    for (char c : text) out += c == '\n' ? '\n' + std::string(indent, ' ') : std::string(1, c);
    return out;
  }
  // Starts at `start`, not at `indent`, because the first line continues whatever the caller has
  // already printed: entry passes its padded term width, helpText passes 2 after its "  ".
  std::size_t column = start;
  // True until a word lands on the current line. It stops a break before the first word, which
  // also lets a word wider than kWidth sit alone on its line rather than loop, and it decides
  // whether a separating space is needed.
  bool lineEmpty = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A line break in the text always starts a new indented line, even in the middle of filling.
    if (text[pos] == '\n') {
      out += '\n' + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
      ++pos;
      continue;
    }
    // Runs of spaces collapse: every space is skipped here, and exactly one is put back between
    // words below.
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    // find_first_of returns npos for the last word; min clamps it to the text's size, so `end -
    // pos` stays in range.
    const std::size_t end = std::min(text.find_first_of(" \n", pos), text.size());
    const std::string_view word = text.substr(pos, end - pos);
    // Breaks when the space and the word together would pass kWidth. At column 85, a 7-column word
    // gives 85 + 1 + 7 = 93 > 92, so it starts the next line at `indent`.
    if (!lineEmpty && column + 1 + columns(word) > kWidth) {
      out += '\n' + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += columns(word);
    lineEmpty = false;
    pos = end;
  }
  return out;
}

// "  TERM      text", the text wrapped in its column; a long term puts it on the next line.
std::string entry(std::string_view term, std::string_view text, std::size_t column) {
  // The term is indented by two spaces. If fewer than two columns would be left between the term
  // and the text's column, the text moves to the next line. At column 31, a 27-column term gives
  // used 29, and 29 + 2 is not above 31, so two spaces of padding follow. A 30-column term gives
  // used 32, so it breaks.
  std::string out = "  " + std::string(term);
  std::size_t used = 2 + columns(term);
  if (used + 2 > column) {
    out += '\n';
    used = 0;
  }
  // After the check, used is either 0 or at most column − 2, so this never subtracts past zero.
  // After a break, the whole column of spaces indents the text.
  out += std::string(column - used, ' ');
  // A text of several lines is laid out already: only indented.
  if (text.find('\n') != std::string_view::npos)
    return out + wrapped(text, column, column, false) + "\n";
  // A one-line text is filled: its first line starts at `column` and its later lines are indented
  // to the same column.
  return out + wrapped(text, column, column) + "\n";
}

// Builds "-h, --help" for an option with a short name and "--name NAME" for one with a
// placeholder. A flag's placeholder is empty, so only its long name appears.
std::string optionTerm(const Option& option) {
  std::string term;
  if (option.shortName != 0) term = "-" + std::string(1, option.shortName) + ", ";
  term += "--" + std::string(option.name);
  if (!option.placeholder.empty()) term += " " + std::string(option.placeholder);
  return term;
}

std::string formText(const ValueForm& form) {
  // INSTANT alone takes its text from instantForms(), the list the instant reader itself accepts,
  // so the help cannot drift from the parser. Every other form uses the table's text.
  if (form.placeholder != "INSTANT") return std::string(form.text);
  // The reader's own list, one form a line.
  const std::string_view forms = instantForms();
  // The last character of instantForms() is left off before the list is appended after the lead-in
  // line. An empty list gives substr(0, npos), which is empty as well.
  return "one of these forms:\n" + std::string(forms.substr(0, forms.size() - 1));
}

// The placeholders a command's arguments and options use, in the order of the value forms.
std::vector<const ValueForm*> formsOf(const Command& command) {
  // Placeholders are gathered from both arguments and options into a set. The output then follows
  // valueForms() order, and each form appears once however many options share it.
  std::set<std::string_view> used;
  for (const Argument& argument : command.arguments) used.insert(argument.placeholder);
  for (const Option& option : command.options) used.insert(option.placeholder);
  std::vector<const ValueForm*> forms;
  for (const ValueForm& form : valueForms())
    if (used.contains(form.placeholder)) forms.push_back(&form);
  return forms;
}

// Joins every global option's term with ", " for the closing sentence of commandHelp.
std::string globalsLine() {
  std::string line;
  for (const Option& option : globalOptions()) {
    if (!line.empty()) line += ", ";
    line += optionTerm(option);
  }
  return line;
}

// --- roff ---------------------------------------------------------------------------------

// Text for a roff body line: backslashes and hyphens escaped, no line starting as a request.
std::string roff(std::string_view text) {
  // lineStart is true at the start and after each '\n'. A '.' or '\'' there gets the zero-width
  // "\&", so roff does not read the line as a request. A backslash becomes \e, which prints as a
  // backslash, and '-' becomes \- so option names keep a plain hyphen.
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// The tag of a command's paragraph: "\fBlog\fR UNITS [\-\-pool POOL]" on one line.
std::string roffSynopsis(const Command& command) {
  // synopsis() begins with the command's name. The name is set in bold, and only the rest is
  // appended: "log UNITS [--pool POOL]" keeps " UNITS [--pool POOL]" after a substr of 3.
  return "\\fB" + roff(command.name) + "\\fR" +
         roff(synopsis(command).substr(command.name.size())) + "\n";
}

// --- shells --------------------------------------------------------------------------------

// `text` inside single quotes for bash and zsh.
std::string shellQuoted(std::string_view text) {
  // Each ' ends the quote, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
  // Nothing else inside single quotes needs escaping.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// `text` inside single quotes for fish.
std::string fishQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Space-separated names from commands() only, so hidden commands are never offered as completions.
std::string commandList() {
  std::string names;
  for (const Command& command : commands()) {
    if (!names.empty()) names += ' ';
    names += command.name;
  }
  return names;
}

std::string wordList(std::span<const std::string_view> words) {
  std::string list;
  for (std::string_view word : words) list += (list.empty() ? "" : " ") + std::string(word);
  return list;
}

// Every reset rule's raw value, space-separated, as the words that complete a `rule` value.
std::string ruleList() {
  std::string rules;
  for (ResetRule rule : allResetRules) {
    if (!rules.empty()) rules += ' ';
    rules += rawValue(rule);
  }
  return rules;
}

// The global options come first, then the command's own. A null command yields the globals alone.
std::vector<const Option*> allOptions(const Command* command) {
  std::vector<const Option*> options;
  for (const Option& option : globalOptions()) options.push_back(&option);
  if (command != nullptr)
    for (const Option& option : command->options) options.push_back(&option);
  return options;
}

// The bash words that complete a value of `kind`, as a shell expression.
std::string bashValues(ValueKind kind) {
  // Each expression filters its candidates by the typed word $cur. For zones, "$1" is the
  // completed command, as bash passes it to a -F function, and its `zones` output becomes the word
  // list. Kinds with no case give "", meaning nothing to offer.
  switch (kind) {
    case ValueKind::path:
      return "compgen -f -- \"$cur\"";
    case ValueKind::instant:
      return "compgen -W 'now' -- \"$cur\"";
    case ValueKind::rule:
      return "compgen -W '" + ruleList() + "' -- \"$cur\"";
    case ValueKind::zone:
      return "compgen -W \"$(\"$1\" zones 2>/dev/null)\" -- \"$cur\"";
    case ValueKind::command:
      return "compgen -W '" + commandList() + "' -- \"$cur\"";
    default:
      return "";
  }
}

// A bash statement that fills COMPREPLY with the values of `kind`; empty for free text.
std::string bashOffer(ValueKind kind) {
  // Pools and uses go through _quorvelctl_offer, which quotes each printed line with printf %q
  // instead of word-splitting it. --library is passed on when typed, so the candidates come from
  // the same library. uses also gets the first argument with its backslashes removed.
  switch (kind) {
    case ValueKind::pool:
      return "_quorvelctl_offer \"$1\" ${library:+--library \"$library\"} __complete pools";
    case ValueKind::useID:
      return "_quorvelctl_offer \"$1\" ${library:+--library \"$library\"} __complete uses "
             "\"${first//\\\\/}\"";
    default:
      // Wraps the compgen expression in an array assignment; kinds without an expression stay
      // empty.
      if (const std::string values = bashValues(kind); !values.empty())
        return "COMPREPLY=($(" + values + "))";
      return "";
  }
}

// A zsh _arguments action for a value of `kind`.
std::string zshAction(ValueKind kind) {
  // "(a b)" lists literal words for _arguments. The single space in the default case is zsh's
  // action for a value with no candidates.
  switch (kind) {
    case ValueKind::path:
      return "_files";
    case ValueKind::instant:
      return "(now)";
    case ValueKind::rule:
      return "(" + ruleList() + ")";
    case ValueKind::zone:
      return "_quorvelctl_zones";
    case ValueKind::pool:
      return "_quorvelctl_pools";
    case ValueKind::useID:
      return "_quorvelctl_uses";
    case ValueKind::command:
      return "(" + commandList() + ")";
    default:
      return " ";
  }
}

// Text for a zsh description in brackets.
std::string zshDescription(std::string_view text) {
  // Brackets, colons and backslashes are escaped because _arguments uses them as delimiters inside
  // a spec.
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// An option with a short name gets the exclusion list "(- *)": once it is typed, zsh offers no
// further options or arguments. The braces expand into one spec for each of the two names, sharing
// a description. A value option's "--name=" form takes its value either after '=' or as the next
// word, followed by ":PLACEHOLDER:action".
std::string zshOption(const Option& option) {
  std::string spec;
  if (option.shortName != 0) {
    spec = "'(- *)'{-" + std::string(1, option.shortName) + ",--" + std::string(option.name) + "}" +
           shellQuoted("[" + zshDescription(option.help) + "]");
    return spec;
  }
  std::string body = "--" + std::string(option.name);
  if (option.kind != ValueKind::flag) body += "=";
  body += "[" + zshDescription(option.help) + "]";
  if (option.kind != ValueKind::flag)
    body += ":" + std::string(option.placeholder) + ":" + zshAction(option.kind);
  return shellQuoted(body);
}

// -x both requires a value and turns off files. -r -F instead requires a value and turns files
// back on against the blanket -f of fishCompletion. Zones and pools run quorvelctl itself when
// completion happens.
std::string fishValue(ValueKind kind) {
  switch (kind) {
    case ValueKind::path:
      return " -r -F";
    case ValueKind::instant:
      return " -x -a now";
    case ValueKind::rule:
      return " -x -a " + fishQuoted(ruleList());
    case ValueKind::zone:
      return " -x -a '(quorvelctl zones 2>/dev/null)'";
    case ValueKind::pool:
      return " -x -a '(quorvelctl __complete pools 2>/dev/null)'";
    default:
      return " -x";
  }
}

}  // namespace

// Fixed at build time; the #error above stops the build when QUORVEL_VERSION is not defined.
std::string_view version() {
  return QUORVEL_VERSION;
}

// With a repeating last argument, the optional arguments collect in `trailing` after "--". The
// first is left bare because the whole group is bracketed: for ACTION, POOL, PROGRAM? and ARG…,
// trailing becomes "PROGRAM [ARG…]", giving "source ACTION POOL [--every MINUTES] [-- PROGRAM
// [ARG…]]". Otherwise optional arguments are bracketed in place, before the options.
std::string synopsis(const Command& command) {
  std::string text(command.name);
  // A command whose last argument repeats takes its options before "--" and the optional
  // arguments after it: "source ACTION POOL [--every MINUTES] [-- PROGRAM [ARG…]]".
  const bool repeats = !command.arguments.empty() && command.arguments.back().repeats;
  std::string trailing;
  for (const Argument& argument : command.arguments) {
    const std::string name(argument.placeholder);
    if (repeats && argument.optional) {
      trailing += trailing.empty() ? name : " [" + name + (argument.repeats ? "…]" : "]");
      continue;
    }
    text += argument.optional ? " [" + name + "]" : " " + name;
  }
  for (const Option& option : command.options) {
    std::string term = "--" + std::string(option.name);
    if (!option.placeholder.empty()) term += " " + std::string(option.placeholder);
    // Required options stand bare; the rest are bracketed.
    text += option.required ? " " + term : " [" + term + "]";
  }
  if (!trailing.empty()) text += " [-- " + trailing + "]";
  return text;
}

// Each section has its own fixed text column (31, 20 and 11), and entry() drops any longer term's
// text to the next line. Only commands() is listed, so hidden commands never appear.
std::string helpText() {
  std::string out = "Usage: quorvelctl [OPTIONS] COMMAND [ARGUMENTS]\n\n";
  out += wrapped(kAbout, 0, 0) + "\n\nCommands:\n";
  for (const Command& command : commands()) out += entry(synopsis(command), command.summary, 31);
  out += "\nOptions, before or after the command:\n";
  for (const Option& option : globalOptions()) out += entry(optionTerm(option), option.help, 20);
  out += "\nValues:\n";
  for (const ValueForm& form : valueForms()) out += entry(form.placeholder, formText(form), 11);
  // The two-space prefix and start 2 agree, so the first wrapped line is measured from where it
  // really begins.
  out += "\nOutput:\n  " + wrapped(kOutput, 2, 2) + "\n";
  out += "\nExit status:\n  " + wrapped(kExitStatus, 2, 2) + "\n";
  out += "\nFiles:\n  " + wrapped(kFiles, 2, 2) + "\n";
  out += "\nRun \"quorvelctl COMMAND --help\" for one command.\n";
  return out;
}

// A "Values" section appears only when one of the command's placeholders names a value form.
std::string commandHelp(const Command& command) {
  std::string out = "Usage: quorvelctl [OPTIONS] " + synopsis(command) + "\n\n";
  out += wrapped(command.description, 0, 0) + "\n";
  if (!command.options.empty()) {
    out += "\nOptions:\n";
    for (const Option& option : command.options) out += entry(optionTerm(option), option.help, 24);
  }
  if (const auto forms = formsOf(command); !forms.empty()) {
    out += "\nValues:\n";
    for (const ValueForm* form : forms) out += entry(form->placeholder, formText(*form), 11);
  }
  out += "\n" +
         wrapped("Options of every command: " + globalsLine() +
                     ". Run \"quorvelctl --help\" for all of quorvelctl.",
                 0, 0) +
         "\n";
  return out;
}

// With a command, repeats its synopsis. Without one, lists the command names, wrapped from column
// 0 with continuation lines indented by two.
std::string usageReminder(const Command* command) {
  if (command != nullptr) {
    return "Usage: quorvelctl [OPTIONS] " + synopsis(*command) + "\nRun \"quorvelctl " +
           std::string(command->name) + " --help\" for details.\n";
  }
  std::string names;
  for (const Command& each : commands())
    names += (names.empty() ? "" : ", ") + std::string(each.name);
  return "Usage: quorvelctl [OPTIONS] COMMAND [ARGUMENTS]\n" +
         wrapped("Commands: " + names + ".", 2, 0) + "\nRun \"quorvelctl --help\" for details.\n";
}

// .TH leaves the date field empty and puts the version in the footer. Every text taken from the
// tables goes through roff() before it is written.
std::string manPage() {
  std::string out = ".\\\" Generated from quorvelctl's command table; edit that, not this file.\n";
  out += ".TH QUORVELCTL 1 \"\" \"Quorvel " + std::string(version()) + "\" \"User Commands\"\n";
  // Option names and identifiers read badly when hyphenated.
  out += ".nh\n.ad l\n";
  out += ".SH NAME\nquorvelctl \\- read and change the Quorvel pool library\n";
  out += ".SH SYNOPSIS\n.B quorvelctl\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n";
  out += ".SH DESCRIPTION\n" + roff(kAbout) + "\n";
  out += ".SH COMMANDS\n";
  // Each command is a tagged paragraph headed by its synopsis. Its options nest inside .RS/.RE,
  // one indent deeper, and a command without options skips the nesting.
  for (const Command& command : commands()) {
    out += ".TP\n" + roffSynopsis(command) + roff(command.description) + "\n";
    if (command.options.empty()) continue;
    out += ".RS\n";
    for (const Option& option : command.options)
      out += ".TP\n.B " + roff(optionTerm(option)) + "\n" + roff(option.help) + "\n";
    out += ".RE\n";
  }
  out += ".SH OPTIONS\nThese go before or after the command.\n";
  for (const Option& option : globalOptions())
    out += ".TP\n.B " + roff(optionTerm(option)) + "\n" + roff(option.help) + "\n";
  out += ".SH VALUES\n";
  for (const ValueForm& form : valueForms()) {
    std::string text = formText(form);
    std::string body;
    // Splits a form's text at each '\n' and joins the pieces with .br, so its line breaks survive
    // filling. `start <= size` also emits a final empty piece. For "a\nb": [0,1) gives "a", [2,3)
    // gives "b", and start 4 ends the loop. An empty text gives one empty line.
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      body += (start == 0 ? "" : ".br\n") + roff(text.substr(start, end - start)) + "\n";
      start = end + 1;
    }
    out += ".TP\n.I " + std::string(form.placeholder) + "\n" + body;
  }
  out += ".SH OUTPUT\n" + roff(kOutput) + "\n";
  out += ".SH EXIT STATUS\n" + roff(kExitStatus) + "\n";
  out += ".SH FILES\n" + roff(kFiles) + "\n";
  // .nf/.fi turn filling off, so each example stays on its own line.
  out += ".SH EXAMPLES\n.nf\n" +
         roff(
             "quorvelctl add --name \"Studio credits\" --capacity 60 --rule rolling "
             "--zone Europe/Berlin\nquorvelctl log 12\nquorvelctl label\n"
             "quorvelctl --at 2025-03-05T09:00:00 status --json\n") +
         ".fi\n";
  return out;
}

std::string bashCompletion() {
  // Every option that takes a value, global or of any command, sorted and without duplicates by
  // the set. Joined with '|' into one case pattern, it lets the word scan skip each such option's
  // value instead of counting it as the command or an argument.
  std::set<std::string> valueOptions;
  for (const Option* option : allOptions(nullptr))
    if (option->kind != ValueKind::flag) valueOptions.insert("--" + std::string(option->name));
  for (const Command& command : commands())
    for (const Option* option : allOptions(&command))
      if (option->kind != ValueKind::flag) valueOptions.insert("--" + std::string(option->name));
  std::string valueCase;
  for (const std::string& name : valueOptions) valueCase += (valueCase.empty() ? "" : "|") + name;

  std::string out =
      "# bash completion for quorvelctl, generated from its command table.\n\n"
      "# Offers each line that the command prints and that begins with what is typed, quoted\n"
      "# for the shell. Pool names come from a file others may write: never expanded.\n"
      "_quorvelctl_offer() {\n"
      "  local line typed=${cur//\\\\/}\n"
      "  COMPREPLY=()\n"
      "  while IFS= read -r line; do\n"
      "    [[ $line == \"$typed\"* ]] && COMPREPLY+=(\"$(printf '%q' \"$line\")\")\n"
      "  done < <(\"$@\" 2>/dev/null)\n"
      "}\n\n"
      "_quorvelctl() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  local command= library= first= i position=0\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${COMP_WORDS[i]} in\n"
      "      --library) library=${COMP_WORDS[i+1]}; ((i++)) ;;\n"
      "      " +
      valueCase +
      ") ((i++)) ;;\n"
      "      -*) ;;\n"
      "      *) if [[ -z $command ]]; then command=${COMP_WORDS[i]}\n"
      "         else [[ -z $first ]] && first=${COMP_WORDS[i]}; ((position++)); fi ;;\n"
      "    esac\n"
      "  done\n";

  // A value after an option.
  out += "  case $command:$prev in\n";
  // Global options match after any command ("*:"); a command's options match only after that
  // command. Each branch returns, so a value position never offers option names, even for
  // free-text kinds with nothing to offer.
  for (const Option* option : allOptions(nullptr)) {
    if (option->kind == ValueKind::flag) continue;
    const std::string offer = bashOffer(option->kind);
    out += "    *:--" + std::string(option->name) + ") " + (offer.empty() ? "" : offer + "; ") +
           "return ;;\n";
  }
  for (const Command& command : commands()) {
    for (const Option& option : command.options) {
      if (option.kind == ValueKind::flag) continue;
      const std::string offer = bashOffer(option.kind);
      out += "    " + std::string(command.name) + ":--" + std::string(option.name) + ") " +
             (offer.empty() ? "" : offer + "; ") + "return ;;\n";
    }
  }
  out += "  esac\n";

  // Options, the command, or the argument at its position; where a value goes, no options.
  std::string globals;
  // The global options' short and long names start the list; each command's branch below appends
  // its own.
  for (const Option* option : allOptions(nullptr)) {
    if (option->shortName != 0) globals += "-" + std::string(1, option->shortName) + " ";
    globals += "--" + std::string(option->name) + " ";
  }
  out += "  local options='" + globals + "'\n  case $command in\n";
  // Before a command is typed, a word not starting with '-' completes to a command name. A word
  // starting with '-' falls through to the global options.
  out += "    '') [[ $cur == -* ]] || { COMPREPLY=($(compgen -W '" + commandList() +
         "' -- \"$cur\")); return; } ;;\n";
  // $position counts the non-option words after the command before the cursor, so "quorvelctl log
  // 12 <TAB>" is position 1. An argument with `words` offers those words, and any other one offers
  // by its kind. A position past the last argument, or a word starting with '-', falls through to
  // the option list.
  for (const Command& command : commands()) {
    std::string options;
    for (const Option& option : command.options) options += " --" + std::string(option.name);
    out += "    " + std::string(command.name) + ") options+='" + options + "'";
    if (!command.arguments.empty()) {
      out += "\n      if [[ $cur != -* ]]; then\n        case $position in\n";
      for (std::size_t i = 0; i < command.arguments.size(); ++i) {
        const std::string offer = command.arguments[i].words.empty()
                                      ? bashOffer(command.arguments[i].kind)
                                      : "COMPREPLY=($(compgen -W '" +
                                            wordList(command.arguments[i].words) +
                                            "' -- \"$cur\"))";
        out += "          " + std::to_string(i) + ") " + (offer.empty() ? "" : offer + "; ") +
               "return ;;\n";
      }
      out += "        esac\n      fi";
    }
    out += " ;;\n";
  }
  // The final fallback: options that begin with what is typed.
  out += "  esac\n  COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n}\n";
  out += "complete -F _quorvelctl quorvelctl\n";
  return out;
}

// The helpers run quorvelctl at completion time. `uses` receives ${(Q)words[2]}, the first
// argument with its quoting removed, because in the argument state words[1] is the command.
std::string zshCompletion() {
  std::string out =
      "#compdef quorvelctl\n"
      "# zsh completion for quorvelctl, generated from its command table.\n\n"
      "_quorvelctl_zones() {\n"
      "  local -a zones\n"
      "  zones=(${(f)\"$(_call_program zones quorvelctl zones 2>/dev/null)\"})\n"
      "  compadd -a zones\n"
      "}\n\n"
      "_quorvelctl_pools() {\n"
      "  local -a pools\n"
      "  pools=(${(f)\"$(_call_program pools quorvelctl __complete pools 2>/dev/null)\"})\n"
      "  compadd -a pools\n"
      "}\n\n"
      "_quorvelctl_uses() {\n"
      "  local -a uses\n"
      "  uses=(${(f)\"$(_call_program uses quorvelctl __complete uses ${(Q)words[2]} "
      "2>/dev/null)\"})\n"
      "  compadd -a uses\n"
      "}\n\n"
      "_quorvelctl() {\n"
      "  local curcontext=$curcontext state line\n"
      "  local -a globals commands\n"
      "  globals=(\n";
  for (const Option& option : globalOptions()) out += "    " + zshOption(option) + "\n";
  out += "  )\n  commands=(\n";
  for (const Command& command : commands())
    out +=
        "    " + shellQuoted(std::string(command.name) + ":" + std::string(command.summary)) + "\n";
  out += "  )\n";
  // '*::' makes _arguments narrow `words` to the command and what follows it, which is what the
  // case on $words[1] and the uses helper rely on.
  out += "  _arguments -C $globals ': :->command' '*:: :->argument' && return\n";
  out += "  case $state in\n";
  out += "    command) _describe -t commands 'quorvelctl command' commands ;;\n";
  out += "    argument)\n      case $words[1] in\n";
  // Each command's branch repeats $globals so that global options are also accepted after it. Its
  // argument specs use "*:" for a repeating argument, "::" for an optional one and ":" for a
  // required one.
  for (const Command& command : commands()) {
    out += "        " + std::string(command.name) + ") _arguments $globals";
    for (const Option& option : command.options) {
      out += ' ';
      out += zshOption(option);
    }
    for (const Argument& argument : command.arguments) {
      std::string spec = argument.repeats ? "*:" : argument.optional ? "::" : ":";
      spec += std::string(argument.placeholder) + ":" +
              (argument.words.empty() ? zshAction(argument.kind)
                                      : "(" + wordList(argument.words) + ")");
      out += ' ';
      out += shellQuoted(spec);
    }
    out += " ;;\n";
  }
  out += "      esac ;;\n  esac\n}\n\n_quorvelctl \"$@\"\n";
  return out;
}

std::string fishCompletion() {
  std::string out = "# fish completion for quorvelctl, generated from its command table.\n";
  out += "complete -c quorvelctl -f\n";
  // Command names are offered only until one of them has been typed. Global options carry no
  // condition and are offered everywhere, while a command's options are offered only after that
  // command.
  const std::string noCommand = "-n 'not __fish_seen_subcommand_from " + commandList() + "'";
  for (const Command& command : commands()) {
    out += "complete -c quorvelctl " + noCommand + " -a " + std::string(command.name) + " -d " +
           fishQuoted(command.summary) + "\n";
  }
  auto optionLine = [](const Option& option, const std::string& condition) {
    std::string line = "complete -c quorvelctl" + condition;
    if (option.shortName != 0) line += " -s " + std::string(1, option.shortName);
    line += " -l " + std::string(option.name);
    if (option.kind != ValueKind::flag) line += fishValue(option.kind);
    return line + " -d " + fishQuoted(option.help) + "\n";
  };
  for (const Option& option : globalOptions()) out += optionLine(option, "");
  for (const Command& command : commands()) {
    const std::string condition =
        " -n '__fish_seen_subcommand_from " + std::string(command.name) + "'";
    for (const Option& option : command.options) out += optionLine(option, condition);
    // fish's completions are not tied to positions, so the candidates of all of a command's
    // arguments are offered at any position after it.
    for (const Argument& argument : command.arguments) {
      if (!argument.words.empty())
        out += "complete -c quorvelctl" + condition + " -a " +
               fishQuoted(wordList(argument.words)) + "\n";
      if (argument.kind == ValueKind::command)
        out += "complete -c quorvelctl" + condition + " -a " + fishQuoted(commandList()) + "\n";
      if (argument.kind == ValueKind::pool)
        out += "complete -c quorvelctl" + condition +
               " -a '(quorvelctl __complete pools 2>/dev/null)'\n";
      if (argument.kind == ValueKind::useID)
        out += "complete -c quorvelctl" + condition +
               " -a '(quorvelctl __complete uses (commandline -opc)[3] 2>/dev/null)'\n";
    }
  }
  return out;
}

}  // namespace quorvel::cli
