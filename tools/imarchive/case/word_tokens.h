// SPDX-License-Identifier: Apache-2.0
// The words of messages as SQLite's own unicode61 tokenizer finds them, found on the reader
// threads rather than by the case's one writer.
//
// Adding a message to the full-text index tokenizes its text inside the writer's transaction,
// and the writer is what bounds an index run: the readers wait for it. So each reader runs the
// very same tokenizer (SQLite's, found through the full-text extension's interface, with the
// table's arguments) over every message it reads and keeps the tokens. The writer's connection
// has a tokenizer of the same name in front of SQLite's: for the one text it was told to expect
// it hands back the tokens found by the reader, and for any other text (a query, a snippet, a
// message it was not told of) it runs SQLite's. The index holds the same terms at the same
// positions either way, and the case file names only SQLite's own tokenizer.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "case/sqlite_handle.h"

struct Fts5Tokenizer;

namespace imarchive {

// The arguments of message_words's tokenizer after its name, as the case's schema gives them.
// Only an instance made with these hands back prepared tokens.
inline constexpr const char* kWordTokenizer = "unicode61";
inline constexpr std::string_view kWordTokenizerArguments[] = {"remove_diacritics", "2"};

// The tokens of one message, in the order the tokenizer gave them, each as unsigned LEB128
// numbers: the bytes from the end of the token before (or the text's start) to its start;
// twice its size in the text, plus one when its folded form differs from the text's bytes
// there; and then that form's size and bytes. Three bytes or so for a word, where the words'
// offsets and forms kept apart would take more memory than the messages' text.
struct MessageWords {
  std::string_view tokens;
};

// The tokens of an archive's messages, in order, in one run of memory for all of them.
class ArchiveWords {
 public:
  // The tokens of the `message`th message added; nothing for one added without them.
  std::optional<MessageWords> Of(std::size_t message) const;
  std::size_t size() const { return messages_.size(); }

 private:
  friend class WordTokenizer;
  struct Message {
    std::size_t first = 0;  // its tokens' bytes, up to the next message's first
    bool found = false;
  };
  std::vector<Message> messages_;
  std::string tokens_;
};

// SQLite's word tokenizer on a connection of its own, for one thread at a time.
class WordTokenizer {
 public:
  // A failure when SQLite lacks its full-text extension.
  static Expected<std::unique_ptr<WordTokenizer>> Make();
  ~WordTokenizer();
  WordTokenizer(const WordTokenizer&) = delete;
  WordTokenizer& operator=(const WordTokenizer&) = delete;

  // Adds the tokens of `text` to `words` as its next message (as one without tokens when the
  // tokenizer refuses the text, so that the writer tokenizes it itself).
  void Add(std::string_view text, ArchiveWords& words);

  // The words of `text` (a query's term, say) as the index finds them: where each begins and
  // ends in `text`, in order. Nothing when the tokenizer refuses the text.
  struct Word {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  std::optional<std::vector<Word>> Split(std::string_view text);

 private:
  struct Module;
  WordTokenizer(SqliteConnection connection, std::unique_ptr<Module> module);
  SqliteConnection connection_;  // owns the tokenizer's module
  std::unique_ptr<Module> module_;
};

// The tokenizer of the writer's connection that hands back tokens found by a reader.
class PreparedWords {
 public:
  // Puts it on `connection` in front of SQLite's own, under the same name: before the
  // connection first opens a full-text table, which keeps the tokenizer it found then. It lives
  // as long as the connection. A failure when it could not be put there.
  static Expected<PreparedWords*> Install(SqliteConnection& connection);

  // The next document tokenized whose text is exactly `text` gets `words`, once. Both must stay
  // as they are until then or until Forget().
  void Expect(std::string_view text, const MessageWords& words) {
    expectedText_ = text;
    expected_ = words;
    expecting_ = true;
  }
  void Forget() { expecting_ = false; }

 private:
  struct Instance;
  struct Sqlites;
  explicit PreparedWords(std::unique_ptr<Sqlites> sqlites);
  static int Create(void* self, const char** arguments, int count, Fts5Tokenizer** made);
  static void Delete(Fts5Tokenizer* made);
  static int Tokenize(Fts5Tokenizer* made, void* context, int flags, const char* text, int size,
                      int (*onToken)(void*, int, const char*, int, int, int));

  std::unique_ptr<Sqlites> sqlites_;  // SQLite's own tokenizer, for every other text
  std::string_view expectedText_;
  MessageWords expected_;
  bool expecting_ = false;
};

}  // namespace imarchive
