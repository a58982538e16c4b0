// SPDX-License-Identifier: Apache-2.0
#include "case/word_tokens.h"

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <utility>

namespace imarchive {
namespace {

constexpr int kArgumentCount = static_cast<int>(std::size(kWordTokenizerArguments));

// SQLite's word tokenizer as its extension hands it out: its functions and their context.
struct FoundTokenizer {
  fts5_tokenizer functions{};
  void* context = nullptr;
};

Status FindSqlitesTokenizer(fts5_api* api, FoundTokenizer& found) {
  if (api->xFindTokenizer(api, kWordTokenizer, &found.context, &found.functions) != SQLITE_OK) {
    return Failure(std::string("SQLite has no ") + kWordTokenizer + " tokenizer");
  }
  return {};
}

bool AreWordArguments(const char** arguments, int count) {
  if (count != kArgumentCount) return false;
  for (int i = 0; i < count; ++i) {
    if (arguments[i] == nullptr || kWordTokenizerArguments[i] != arguments[i]) return false;
  }
  return true;
}

constexpr unsigned kLebBits = 7;
constexpr unsigned kLebMore = 0x80;
constexpr unsigned kLebPayload = 0x7F;
// No offset or size the tokenizer gives (an int) takes more bits than these.
constexpr unsigned kLebMostShift = 63;

void AppendLeb(std::string& to, uint64_t value) {
  while (value >= kLebMore) {
    to.push_back(static_cast<char>((value & kLebPayload) | kLebMore));
    value >>= kLebBits;
  }
  to.push_back(static_cast<char>(value));
}

// The number at `at` (moved past it); false at the end of the bytes or on one too long.
bool ReadLongLeb(std::string_view bytes, std::size_t& at, uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; at < bytes.size() && shift < kLebMostShift; shift += kLebBits) {
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    value |= static_cast<uint64_t>(byte & kLebPayload) << shift;
    if ((byte & kLebMore) == 0) return true;
  }
  return false;
}

// The same, quicker for the number of one byte that nearly every gap and size is: this runs
// for every token of every message, on the writer.
inline bool ReadLeb(std::string_view bytes, std::size_t& at, uint64_t& value) {
  if (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < kLebMore) {
    value = static_cast<unsigned char>(bytes[at++]);
    return true;
  }
  return ReadLongLeb(bytes, at, value);
}

// What a reader's tokenizer hands each token to: the message being added.
struct Recording {
  std::string_view text;
  std::string& tokens;
  std::size_t previousEnd = 0;
  bool refused = false;
};

int RecordToken(void* context, int flags, const char* token, int size, int start, int end) {
  Recording& to = *static_cast<Recording*>(context);
  // The word tokenizer marks no token (as colocated: a synonym) and gives them in order, each
  // within the text: a token otherwise is not kept, and the writer tokenizes the message.
  if (flags != 0 || size < 0 || start < 0 || end < start ||
      static_cast<std::size_t>(start) < to.previousEnd ||
      static_cast<std::size_t>(end) > to.text.size()) {
    to.refused = true;
    return SQLITE_ERROR;
  }
  const auto from = static_cast<std::size_t>(start);
  const auto span = static_cast<std::size_t>(end - start);
  const std::string_view form(token, static_cast<std::size_t>(size));
  const bool folded = form != to.text.substr(from, span);
  AppendLeb(to.tokens, from - to.previousEnd);
  AppendLeb(to.tokens, (static_cast<uint64_t>(span) << 1) | (folded ? 1 : 0));
  if (folded) {
    AppendLeb(to.tokens, form.size());
    to.tokens.append(form);
  }
  to.previousEnd = static_cast<std::size_t>(end);
  return SQLITE_OK;
}

}  // namespace

std::optional<MessageWords> ArchiveWords::Of(std::size_t message) const {
  if (message >= messages_.size() || !messages_[message].found) return std::nullopt;
  const std::size_t first = messages_[message].first;
  const std::size_t end =
      message + 1 < messages_.size() ? messages_[message + 1].first : tokens_.size();
  return MessageWords{std::string_view(tokens_).substr(first, end - first)};
}

struct WordTokenizer::Module {
  FoundTokenizer sqlites;
  Fts5Tokenizer* instance = nullptr;
};

WordTokenizer::WordTokenizer(SqliteConnection connection, std::unique_ptr<Module> module)
    : connection_(std::move(connection)), module_(std::move(module)) {}

WordTokenizer::~WordTokenizer() { module_->sqlites.functions.xDelete(module_->instance); }

Expected<std::unique_ptr<WordTokenizer>> WordTokenizer::Make() {
  Expected<SqliteConnection> connection = SqliteConnection::Open(":memory:", true);
  if (!connection) return connection.TakeFailure();
  auto module = std::make_unique<Module>();
  Expected<fts5_api*> api = connection->FullTextInterface();
  if (!api) return api.TakeFailure();
  if (Status found = FindSqlitesTokenizer(*api, module->sqlites); !found) {
    return found.TakeFailure();
  }
  const char* arguments[kArgumentCount];
  for (int i = 0; i < kArgumentCount; ++i) arguments[i] = kWordTokenizerArguments[i].data();
  if (module->sqlites.functions.xCreate(module->sqlites.context, arguments, kArgumentCount,
                                        &module->instance) != SQLITE_OK) {
    return Failure(std::string("SQLite's ") + kWordTokenizer + " tokenizer could not be made");
  }
  return std::unique_ptr<WordTokenizer>(
      new WordTokenizer(std::move(*connection), std::move(module)));
}

void WordTokenizer::Add(std::string_view text, ArchiveWords& words) {
  ArchiveWords::Message& message = words.messages_.emplace_back();
  message.first = words.tokens_.size();
  // The tokenizer takes the text's size as an int.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return;
  Recording recording{text, words.tokens_};
  const int status =
      module_->sqlites.functions.xTokenize(module_->instance, &recording, FTS5_TOKENIZE_DOCUMENT,
                                           text.data(), static_cast<int>(text.size()), RecordToken);
  if (status != SQLITE_OK || recording.refused) {
    words.tokens_.resize(message.first);
    return;
  }
  message.found = true;
}

std::optional<std::vector<WordTokenizer::Word>> WordTokenizer::Split(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  struct Found {
    std::size_t size;
    std::vector<Word> words;
  } found{text.size(), {}};
  auto onToken = [](void* context, int /*flags*/, const char* /*token*/, int /*size*/, int start,
                    int end) {
    Found& to = *static_cast<Found*>(context);
    if (start < 0 || end < start || static_cast<std::size_t>(end) > to.size) return SQLITE_ERROR;
    to.words.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end)});
    return SQLITE_OK;
  };
  const int status =
      module_->sqlites.functions.xTokenize(module_->instance, &found, FTS5_TOKENIZE_QUERY,
                                           text.data(), static_cast<int>(text.size()), onToken);
  if (status != SQLITE_OK) return std::nullopt;
  return std::move(found.words);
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

Expected<PreparedWords*> PreparedWords::Install(SqliteConnection& connection) {
  Expected<fts5_api*> found = connection.FullTextInterface();
  if (!found) return found.TakeFailure();
  fts5_api* api = *found;
  auto sqlites = std::make_unique<Sqlites>();
  if (Status sqlitesFound = FindSqlitesTokenizer(api, sqlites->found); !sqlitesFound) {
    return sqlitesFound.TakeFailure();
  }
  auto words = std::unique_ptr<PreparedWords>(new PreparedWords(std::move(sqlites)));
  fts5_tokenizer functions{&Create, &Delete, &Tokenize};
  // The connection keeps the newest tokenizer of a name; it deletes this one when it closes.
  if (api->xCreateTokenizer(api, kWordTokenizer, words.get(), &functions, [](void* self) {
        delete static_cast<PreparedWords*>(self);
      }) != SQLITE_OK) {
    return Failure("cannot add a tokenizer to the case's connection");
  }
  return words.release();
}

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

void PreparedWords::Delete(Fts5Tokenizer* made) {
  std::unique_ptr<Instance> instance(reinterpret_cast<Instance*>(made));
  instance->owner->sqlites_->found.functions.xDelete(instance->sqlites);
}

namespace {

// Hands the tokens of `words` over, as the tokenizer gave them; SQLITE_ERROR when they do not
// fit `text` (which the check of the expected text rules out).
int Replay(const MessageWords& words, std::string_view text, void* context,
           int (*onToken)(void*, int, const char*, int, int, int)) {
  const std::string_view tokens = words.tokens;
  std::size_t at = 0;
  std::size_t previousEnd = 0;
  while (at < tokens.size()) {
    uint64_t gap = 0;
    uint64_t spanAndFolded = 0;
    // Nearly every token is a gap and a size of one byte each: both read at once.
    const auto first = static_cast<unsigned char>(tokens[at]);
    const auto second =
        at + 1 < tokens.size() ? static_cast<unsigned char>(tokens[at + 1]) : kLebMore;
    if ((first | second) < kLebMore) {
      gap = first;
      spanAndFolded = second;
      at += 2;
    } else if (!ReadLeb(tokens, at, gap) || !ReadLeb(tokens, at, spanAndFolded)) {
      return SQLITE_ERROR;
    }
    const uint64_t span = spanAndFolded >> 1;
    const std::size_t left = text.size() - previousEnd;
    if (gap > left || span > left - gap) return SQLITE_ERROR;
    const std::size_t start = previousEnd + static_cast<std::size_t>(gap);
    previousEnd = start + static_cast<std::size_t>(span);
    // Both within bounds by the checks: the form is the text's bytes or the folded bytes.
    const char* form = text.data() + start;
    std::size_t formSize = previousEnd - start;
    if ((spanAndFolded & 1) != 0) {
      uint64_t size = 0;
      if (!ReadLeb(tokens, at, size) || size > tokens.size() - at) return SQLITE_ERROR;
      form = tokens.data() + at;
      formSize = static_cast<std::size_t>(size);
      at += formSize;
    }
    const int status = onToken(context, 0, form, static_cast<int>(formSize),
                               static_cast<int>(start), static_cast<int>(previousEnd));
    if (status != SQLITE_OK) return status;
  }
  return SQLITE_OK;
}

}  // namespace

int PreparedWords::Tokenize(Fts5Tokenizer* made, void* context, int flags, const char* text,
                            int size, int (*onToken)(void*, int, const char*, int, int, int)) {
  const Instance& instance = *reinterpret_cast<const Instance*>(made);
  PreparedWords& owner = *instance.owner;
  if (owner.expecting_ && instance.prepared && flags == FTS5_TOKENIZE_DOCUMENT && size >= 0) {
    const std::string_view given(text, static_cast<std::size_t>(size));
    if (given == owner.expectedText_) {
      owner.expecting_ = false;
      return Replay(owner.expected_, given, context, onToken);
    }
  }
  return owner.sqlites_->found.functions.xTokenize(instance.sqlites, context, flags, text, size,
                                                   onToken);
}

}  // namespace imarchive
