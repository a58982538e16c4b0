/*
 * Splits message texts into words ahead of the full-text index and hands the index those words
 * later. WordTokenizer runs SQLite's own tokenizer on a separate connection, and its Add stores
 * each message's tokens in an ArchiveWords, whose Of returns them by message number. PreparedWords
 * takes the tokenizer's name on the writer's connection: it replays stored tokens when the text to
 * index is the one it expects, and otherwise calls SQLite's tokenizer. The replay is limited to
 * tables with the same tokenizer arguments, since others could split or fold the text differently.
 */
#include "word_tokens.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

namespace imarchive {
namespace {

constexpr int kArgumentCount = static_cast<int>(std::size(kWordTokenizerArguments));

// SQLite's word tokenizer as its extension hands it out: its functions and their context.
struct FoundTokenizer {
  fts5_tokenizer functions{};
  void* context = nullptr;
};

bool FindSqlitesTokenizer(SqliteConnection& connection, FoundTokenizer& found, std::string& error) {
  fts5_api* api = connection.FullTextInterface(error);
  if (api == nullptr) return false;
  if (api->xFindTokenizer(api, kWordTokenizer, &found.context, &found.functions) != SQLITE_OK) {
    error = std::string("SQLite has no ") + kWordTokenizer + " tokenizer";
    return false;
  }
  return true;
}

// Number, order and spelling must all agree. A mismatch is no error: it just makes the table use
// SQLite's tokenizer directly.
bool AreWordArguments(const char** arguments, int count) {
  if (count != kArgumentCount) return false;
  for (int i = 0; i < count; ++i) {
    if (arguments[i] == nullptr || kWordTokenizerArguments[i] != arguments[i]) return false;
  }
  return true;
}

// What a reader's tokenizer hands each token to: the message being added.
struct Recording {
  std::string_view text;
  std::vector<WordToken>& tokens;
  std::string& folded;
  // Size of `folded` before this message; the tokens' folded offsets count from here.
  std::size_t firstFolded;
  // Kept beside the status, so that Add drops the message even if the tokenizer does not pass the
  // callback's error on.
  bool refused = false;
};

// Called by SQLite for each token, with `start` and `end` as byte offsets in the text. If "Hello
// world" yields "hello" and "world", the first differs from its bytes 0 to 5 and goes into
// `folded` at offset 0, while the second equals bytes 6 to 11 and needs no copy.
int RecordToken(void* context, int flags, const char* token, int size, int start, int end) {
  Recording& to = *static_cast<Recording*>(context);
  const std::size_t textSize = to.text.size();
  // The word tokenizer marks no token (as colocated, a synonym): one that does is not kept,
  // and neither is a token outside the text.
  if (flags != 0 || size < 0 || start < 0 || end < start ||
      static_cast<std::size_t>(end) > textSize) {
    to.refused = true;
    return SQLITE_ERROR;
  }
  const std::string_view form(token, static_cast<std::size_t>(size));
  WordToken kept{static_cast<uint32_t>(start), static_cast<uint32_t>(end), kFoldedAsInText,
                 static_cast<uint32_t>(size)};
  if (form != to.text.substr(kept.start, kept.end - kept.start)) {
    const std::size_t at = to.folded.size() - to.firstFolded;
    // An offset that reached kFoldedAsInText would be taken for the marker and read from the text
    // instead.
    if (at >= kFoldedAsInText) {
      to.refused = true;
      return SQLITE_ERROR;
    }
    kept.folded = static_cast<uint32_t>(at);
    to.folded.append(form);
  }
  to.tokens.push_back(kept);
  return SQLITE_OK;
}

}  // namespace

// A message without words gives an empty list, while an unknown or dropped message gives nullopt.
// The result points into this object's storage, so a later Add, which may move that storage, can
// leave it dangling.
std::optional<MessageWords> ArchiveWords::Of(std::size_t message) const {
  if (message >= messages_.size() || !messages_[message].found) return std::nullopt;
  const Message& found = messages_[message];
  return MessageWords{std::span(tokens_).subspan(found.firstToken, found.tokens),
                      folded_.data() + found.firstFolded};
}

struct WordTokenizer::Module {
  FoundTokenizer sqlites;
  Fts5Tokenizer* instance = nullptr;
};

WordTokenizer::WordTokenizer(SqliteConnection connection, std::unique_ptr<Module> module)
    : connection_(std::move(connection)), module_(std::move(module)) {}

// The tokenizer is deleted here, before the members go, while the connection that supplied its
// functions is still open.
WordTokenizer::~WordTokenizer() { module_->sqlites.functions.xDelete(module_->instance); }

std::unique_ptr<WordTokenizer> WordTokenizer::Make(std::string& error) {
  std::optional<SqliteConnection> connection = SqliteConnection::Open(":memory:", true, error);
  if (!connection) return nullptr;
  auto module = std::make_unique<Module>();
  if (!FindSqlitesTokenizer(*connection, module->sqlites, error)) return nullptr;
  const char* arguments[kArgumentCount];
  // SQLite reads these as C strings, so each argument's data must end in a zero byte.
  for (int i = 0; i < kArgumentCount; ++i) arguments[i] = kWordTokenizerArguments[i].data();
  if (module->sqlites.functions.xCreate(module->sqlites.context, arguments, kArgumentCount,
                                        &module->instance) != SQLITE_OK) {
    error = std::string("SQLite's ") + kWordTokenizer + " tokenizer could not be made";
    return nullptr;
  }
  return std::unique_ptr<WordTokenizer>(
      new WordTokenizer(std::move(*connection), std::move(module)));
}

// Adds one Message per call, even for a text that cannot be kept, so that message numbers stay
// equal to the order of the calls.
void WordTokenizer::Add(std::string_view text, ArchiveWords& words) {
  ArchiveWords::Message& message = words.messages_.emplace_back();
  message.firstToken = words.tokens_.size();
  message.firstFolded = words.folded_.size();
  // The tokenizer takes the text's size as an int, and a token's offsets must fit a WordToken.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return;
  Recording recording{text, words.tokens_, words.folded_, message.firstFolded};
  const int status =
      module_->sqlites.functions.xTokenize(module_->instance, &recording, FTS5_TOKENIZE_DOCUMENT,
                                           text.data(), static_cast<int>(text.size()), RecordToken);
  // Tokens recorded before the failure are cut off again. The message stays not found, and the
  // next one starts at the same offsets.
  if (status != SQLITE_OK || recording.refused) {
    words.tokens_.resize(message.firstToken);
    words.folded_.resize(message.firstFolded);
    return;
  }
  message.tokens = words.tokens_.size() - message.firstToken;
  message.found = true;
}

struct PreparedWords::Sqlites {
  FoundTokenizer found;
};

// One tokenizer made for a full-text table of the writer's connection: SQLite's own, and
// whether it was made with the arguments of the words the readers prepare.
struct PreparedWords::Instance {
  PreparedWords* owner = nullptr;
  Fts5Tokenizer* sqlites = nullptr;
  bool prepared = false;
};

PreparedWords::PreparedWords(std::unique_ptr<Sqlites> sqlites) : sqlites_(std::move(sqlites)) {}

// The returned pointer is borrowed: the connection owns the object and deletes it through the
// callback below, so it must not be used after the connection closes.
PreparedWords* PreparedWords::Install(SqliteConnection& connection, std::string& error) {
  auto sqlites = std::make_unique<Sqlites>();
  // SQLite's tokenizer must be looked up before the new one takes its name; afterwards the lookup
  // would find this one, and Tokenize would call itself.
  if (!FindSqlitesTokenizer(connection, sqlites->found, error)) return nullptr;
  fts5_api* api = connection.FullTextInterface(error);
  if (api == nullptr) return nullptr;
  auto words = std::unique_ptr<PreparedWords>(new PreparedWords(std::move(sqlites)));
  fts5_tokenizer functions{&Create, &Delete, &Tokenize};
  // The connection keeps the newest tokenizer of a name; it deletes this one when it closes.
  if (api->xCreateTokenizer(api, kWordTokenizer, words.get(), &functions, [](void* self) {
        delete static_cast<PreparedWords*>(self);
      }) != SQLITE_OK) {
    error = "cannot add a tokenizer to the case's connection";
    return nullptr;
  }
  return words.release();
}

// SQLite's tokenizer is made with the table's own arguments, whether or not they match the
// prepared ones, because any text that was not expected goes to it. If that fails, the instance is
// freed here and `made` stays unset.
int PreparedWords::Create(void* self, const char** arguments, int count, Fts5Tokenizer** made) {
  PreparedWords& owner = *static_cast<PreparedWords*>(self);
  auto instance = std::make_unique<Instance>();
  instance->owner = &owner;
  instance->prepared = AreWordArguments(arguments, count);
  const FoundTokenizer& sqlites = owner.sqlites_->found;
  const int status =
      sqlites.functions.xCreate(sqlites.context, arguments, count, &instance->sqlites);
  if (status != SQLITE_OK) return status;
  *made = reinterpret_cast<Fts5Tokenizer*>(instance.release());
  return SQLITE_OK;
}

// Takes the instance back from its opaque pointer; SQLite's tokenizer inside goes first, then the
// instance itself.
void PreparedWords::Delete(Fts5Tokenizer* made) {
  std::unique_ptr<Instance> instance(reinterpret_cast<Instance*>(made));
  instance->owner->sqlites_->found.functions.xDelete(instance->sqlites);
}

// Replays the prepared words only for a document text that equals the expected one byte for byte.
// Queries carry other flags and so go to SQLite's tokenizer, as does a text that differs.
int PreparedWords::Tokenize(Fts5Tokenizer* made, void* context, int flags, const char* text,
                            int size, int (*onToken)(void*, int, const char*, int, int, int)) {
  const Instance& instance = *reinterpret_cast<const Instance*>(made);
  PreparedWords& owner = *instance.owner;
  if (owner.expecting_ && instance.prepared && flags == FTS5_TOKENIZE_DOCUMENT && size >= 0 &&
      static_cast<std::size_t>(size) == owner.expectedText_.size() &&
      (size == 0 ||
       std::memcmp(text, owner.expectedText_.data(), owner.expectedText_.size()) == 0)) {
    // One expectation serves one call; the same text tokenized again goes to SQLite's tokenizer.
    owner.expecting_ = false;
    const MessageWords words = owner.expected_;
    for (const WordToken& token : words.tokens) {
      // A token stored as in the text is read from `text`, which has just been found equal to the
      // text it was made from.
      const char* form =
          token.folded == kFoldedAsInText ? text + token.start : words.folded + token.folded;
      const int status = onToken(context, 0, form, static_cast<int>(token.size),
                                 static_cast<int>(token.start), static_cast<int>(token.end));
      // A status other than SQLITE_OK from the index ends the replay and is passed on.
      if (status != SQLITE_OK) return status;
    }
    return SQLITE_OK;
  }
  return owner.sqlites_->found.functions.xTokenize(instance.sqlites, context, flags, text, size,
                                                   onToken);
}

}  // namespace imarchive
