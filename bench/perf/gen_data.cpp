// Writes a deterministic data directory for the page benchmarks: a topic tree
// of boards, board files of realistic messages and replies (stored the way
// the post handler stores them), an account file and the id counter.
//
//   gen_data DIR BOARDS ROWS [FIRST_BOARD_ID] [ACCOUNTS]
//
// The same arguments always give the same bytes: the text comes from a fixed
// pseudo-random sequence seeded by the board id, not from the clock.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every machine.
class random_type {
 public:
  explicit random_type(uint64_t seed) : _state(seed) {}
  uint64_t next() {
    uint64_t z = (_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  uint64_t below(uint64_t n) { return next() % n; }
  double unit() { return (next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t _state;
};

const char* const COMMON[] = {
    "the",   "and",   "to",    "of",    "a",     "I",     "is",    "in",    "it",
    "that",  "you",   "for",   "this",  "with",  "on",    "was",   "but",   "have",
    "not",   "be",    "are",   "my",    "if",    "as",    "at",    "do",    "so",
    "what",  "can",   "just",  "from",  "there", "they",  "about", "would", "one",
    "all",   "when",  "like",  "or",    "an",    "we",    "me",    "he",    "your",
    "any",   "how",   "more",  "has",   "out",   "some",  "use",   "no",    "know",
    "think", "get",   "also",  "which", "time",  "then",  "only",  "good",  "will",
    "code",  "file",  "board", "post",  "thanks", "help", "error", "works", "why",
    "problem", "version", "compiler", "memory", "program", "question", "answer",
};
const char* const SYLLABLES[] = {
    "ka", "lo", "mi", "ren", "tar", "vel", "os", "qui", "dan", "fe", "gor", "hu",
    "ix",  "jel", "ko", "lum", "nar", "pe", "ro", "sil", "tu", "va", "wen", "zo",
    "bra", "cen", "dro", "fli", "gra", "ple", "stro", "tri",
};
const char* const FIRST_NAMES[] = {
    "Anna", "Boris", "Carla", "Dmitri", "Elena", "Farid", "Greta", "Hugo", "Ines",
    "Jonas", "Kira", "Lars", "Mira", "Nils", "Olga", "Paolo", "Rosa", "Sven",
    "Tanja", "Umar", "Vera", "Wim", "Yara", "Zeno",
};

// A vocabulary in rank order: common words first, then made-up words of one
// to four syllables. Sampled with a Zipf law, as words in real text are.
class vocabulary_type {
 public:
  explicit vocabulary_type(size_t size) {
    std::set<std::string> seen;
    for (const char* w : COMMON) {
      _words.push_back(w);
      seen.insert(w);
    }
    random_type r(12345);
    const size_t syllables = sizeof SYLLABLES / sizeof *SYLLABLES;
    while (_words.size() < size) {
      std::string w;
      int parts = 1 + static_cast<int>(r.below(4));
      for (int i = 0; i < parts; ++i) w += SYLLABLES[r.below(syllables)];
      if (seen.insert(w).second) _words.push_back(w);
    }
    double sum = 0;
    for (size_t i = 0; i < _words.size(); ++i) {
      sum += 1.0 / (i + 1.0);
      _cdf.push_back(sum);
    }
    for (double& c : _cdf) c /= sum;
  }
  const std::string& pick(random_type& r) const {
    double u = r.unit();
    size_t lo = 0, hi = _cdf.size() - 1;
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (_cdf[mid] < u) lo = mid + 1; else hi = mid;
    }
    return _words[lo];
  }
  const std::string& word(size_t rank) const { return _words[rank]; }

 private:
  std::vector<std::string> _words;
  std::vector<double> _cdf;
};

// The post handler's field encoding: quote doubled, "<" and "&" as entities,
// line breaks as backslash sequences, so every stored row is one line.
void append_encoded(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '"': out += "\"\""; break;
      case '<': out += "&lt;"; break;
      case '&': out += "&amp;"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
}

std::string sentence(const vocabulary_type& vocabulary, random_type& r, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i > 0) s += ' ';
    s += vocabulary.pick(r);
  }
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
  return s;
}

// A message body as a browser sends it from a text area: lines ended by CR
// LF, now and then a quoted phrase, a comparison or an ampersand.
std::string message_text(const vocabulary_type& vocabulary, random_type& r) {
  std::string text;
  int lines = 1 + static_cast<int>(r.below(8));
  for (int i = 0; i < lines; ++i) {
    if (i > 0) text += "\r\n";
    text += sentence(vocabulary, r, 3 + static_cast<int>(r.below(16)));
    switch (r.below(12)) {
      case 0: text += " \"" + vocabulary.pick(r) + "\""; break;
      case 1: text += " if a < b && b > c"; break;
      case 2: text += " (see #" + std::to_string(r.below(1000)) + ")"; break;
      default: break;
    }
    text += r.below(4) == 0 ? "?" : ".";
  }
  if (r.below(5) == 0) text += "\r\n\r\n-- \r\n" + std::string(FIRST_NAMES[r.below(24)]);
  return text;
}

struct board_row_type {
  long id;
  std::string title;
};

bool write_all(FILE* f, const std::string& s) {
  return fwrite(s.data(), 1, s.size(), f) == s.size();
}

bool write_board(const std::string& dir, long board, long rows, long* next_id,
                 const vocabulary_type& vocabulary, std::vector<std::string>& authors) {
  std::string name = dir + "/message_board" + std::to_string(board) + ".csv";
  FILE* f = fopen(name.c_str(), "w");
  if (f == nullptr) return false;
  random_type r(0xB0A2D000ULL + static_cast<uint64_t>(board));
  std::string out = "\"id\",\"title\",\"author\",\"message\",\"parent\",\"when\"\n";
  std::vector<board_row_type> recent;  // the last rows, for replies to pick from
  // Time stamps start on 01/01/2015 and move on by a few minutes per row.
  long seconds = 0;
  bool ok = true;
  for (long i = 0; i < rows && ok; ++i) {
    long id = (*next_id)++;
    std::string title, parent;
    if (!recent.empty() && r.below(2) == 0) {
      const board_row_type& p = recent[r.below(recent.size())];
      title = p.title.compare(0, 4, "Re: ") == 0 ? p.title : "Re: " + p.title;
      parent = std::to_string(p.id);
    } else {
      title = sentence(vocabulary, r, 2 + static_cast<int>(r.below(7)));
    }
    seconds += 30 + static_cast<long>(r.below(600));
    long day = seconds / 86400, rest = seconds % 86400;
    char when[64];
    snprintf(when, sizeof when, "%02ld/%02ld/%04ld %02ld:%02ld:%02ld", day / 28 % 12 + 1,
             day % 28 + 1, 2015 + day / 336, rest / 3600, rest / 60 % 60, rest % 60);

    out += '"';
    out += std::to_string(id);
    out += "\",\"";
    append_encoded(out, title);
    out += "\",\"";
    append_encoded(out, authors[r.below(authors.size())]);
    out += "\",\"";
    append_encoded(out, message_text(vocabulary, r));
    out += "\",\"";
    append_encoded(out, parent);
    out += "\",\"";
    out += when;
    out += "\"\n";

    if (recent.size() < 64) {
      recent.push_back({id, title});
    } else {
      recent[r.below(64)] = {id, title};
    }
    if (out.size() > (1 << 20)) {
      ok = write_all(f, out);
      out.clear();
    }
  }
  ok = ok && write_all(f, out);
  return fclose(f) == 0 && ok;
}

bool write_text(const std::string& name, const std::string& text) {
  FILE* f = fopen(name.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = write_all(f, text);
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s DIR BOARDS ROWS [FIRST_BOARD_ID] [ACCOUNTS]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  long boards = atol(argv[2]);
  long rows = atol(argv[3]);
  long first_board = argc > 4 ? atol(argv[4]) : 11;
  long accounts = argc > 5 ? atol(argv[5]) : 1000;

  vocabulary_type vocabulary(20000);
  random_type r(77);
  std::vector<std::string> authors;
  for (int i = 0; i < 500; ++i) {
    authors.push_back(std::string(FIRST_NAMES[r.below(24)]) + " " +
                      vocabulary.word(200 + r.below(5000)));
  }
  authors.push_back("O'Neil \"Tex\" <admin>");  // escaping shows in the author column too

  // Root, a folder of boards and an empty folder, as an administrator sets up.
  std::string tree = "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n";
  tree += "\"1\",\"\",\"node\",\"root\",\"/root\",\"\"\n";
  tree += "\"2\",\"1\",\"node\",\"boards\",\"/boards\",\"\"\n";
  tree += "\"3\",\"1\",\"node\",\"archive\",\"/archive\",\"\"\n";
  long next_id = 100;
  for (long b = 0; b < boards; ++b) {
    long board = first_board + b;
    std::string name = "Board " + std::to_string(board);
    tree += "\"" + std::to_string(board) + "\",\"2\",\"message board\",\"" + name +
            "\",\"/root/boards/" + name + "\",\"Messages about " + name + ".\"\n";
    if (!write_board(dir, board, rows, &next_id, vocabulary, authors)) {
      fprintf(stderr, "gen_data: cannot write board %ld in %s: %s\n", board, dir.c_str(),
              strerror(errno));
      return 1;
    }
  }

  std::string passwords = "\"username\",\"password\",\"email\",\"author\"\n";
  for (long i = 0; i < accounts; ++i) {
    // Well-formed yescrypt texts nobody knows the password of; the post
    // handler compares the user name first, so only the benchmark's own
    // account (signed up through the program) is ever verified.
    char hash[128];
    snprintf(hash, sizeof hash, "$y$j9T$%016llx$%043llx",
             static_cast<unsigned long long>(r.next()),
             static_cast<unsigned long long>(r.next()));
    passwords += "\"user" + std::to_string(i) + "\",\"" + hash + "\",\"user" +
                 std::to_string(i) + "@example.org\",\"" + authors[i % authors.size()] +
                 "\"\n";
  }
  if (!write_text(dir + "/tree.csv", tree) ||
      !write_text(dir + "/passwords.csv", passwords) ||
      !write_text(dir + "/id.dat", std::to_string(next_id) + "\n")) {
    fprintf(stderr, "gen_data: cannot write %s: %s\n", dir.c_str(), strerror(errno));
    return 1;
  }
  // The query word of the search benchmark: a word of middling rank, so the
  // results are a small fraction of the messages, as for a real query.
  printf("%s\n", vocabulary.word(3000).c_str());
  return 0;
}
