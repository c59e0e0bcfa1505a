// Reading a command's arguments: the station's own options and those of
// `decode`, `make-recording` and `ports`. Each command keeps its own names
// and messages; the walk over the arguments, the values after them and
// the numbers in the values are read here, one way for all of them.
#pragma once

#include <string>

// A whole number written in decimal digits alone (no sign, no blanks),
// from low to high.
bool WholeNumberIn(const std::string& text, long low, long high, long& value);
// A number as strtod reads the whole text (a sign, a fraction, an
// exponent), from low to high.
bool NumberIn(const std::string& text, double low, double high, double& value);

// The arguments argv[first] .. argv[argc - 1], one at a time.
class Arguments {
 public:
  // With inlineValues, an argument "--name=value" is the option "--name"
  // with its value; without, the whole argument is the name.
  Arguments(int argc, char** argv, int first, bool inlineValues = false);

  // Moves to the next argument; false when there is none.
  bool Next();

  // The argument as given, and its option name (the argument up to '=',
  // where values may follow it so).
  const std::string& Arg() const { return arg_; }
  const std::string& Name() const { return name_; }
  char* Current() const { return argv_[index_]; }
  bool IsHelp() const { return arg_ == "--help" || arg_ == "-h"; }
  // "-" alone is a name (standard input, say), not an option.
  bool IsOption() const { return arg_.size() > 1 && arg_[0] == '-'; }

  // The value written after '=' in the argument itself.
  bool HasInlineValue() const { return hasInlineValue_; }
  const std::string& InlineValue() const { return inlineValue_; }
  // The argument after this one, or nullptr; TakeFollowing moves past it.
  const char* Following() const { return index_ + 1 < argc_ ? argv_[index_ + 1] : nullptr; }
  const char* TakeFollowing();
  // The value after '=', else the argument after this one (taken); false
  // when there is neither.
  bool TakeValue(std::string& value);

 private:
  int argc_;
  char** argv_;
  int index_;
  bool inlineValues_;
  std::string arg_, name_, inlineValue_;
  bool hasInlineValue_ = false;
};
