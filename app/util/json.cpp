#include "util/json.h"
#include "util/os_calls.h"

#include <QFile>
#include <QStringList>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <atomic>
#include <mutex>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <simdjson.h>
#include <lz4.h>

#include <QHash>
#include <QStringList>
#include <rapidjson/internal/dtoa.h>

// A table of member positions by key, for objects of this many members or more;
// smaller objects are walked, which is as fast.
static const size_t LAYOUT_FROM = 16;

struct JsonKeyLayout {
    std::vector<QString> keys;  // in member order; keeps the key texts alive
    QHash<QString, int> positions;  // the first member of each key
};

// An object kept as the text it was read from (checked to be exactly what the
// writer makes of it at `depth`), converted on first read. The text lies either
// in the file's bytes, which every object read from that file shares (`file`
// only keeps them alive), or packed with LZ4 in bytes of its own.
struct JsonObjectText {
    std::shared_ptr<const void> file;
    const char* begin = nullptr;  // null when packed
    std::unique_ptr<char[]> packed;
    int packed_size = 0;
    size_t length = 0;
    int depth = 0;
    int size = 0;       // members
    bool ascii = true;  // no byte outside ASCII
    const JsonObject& object() const;
    bool unread() const { return !converted_flag.load(std::memory_order_acquire); }
    // The text copied into `out`, which has room for `length` bytes.
    bool copy_text(char* out) const {
        if (begin) {
            std::memcpy(out, begin, length);
            return true;
        }
        return LZ4_decompress_safe(packed.get(), out, packed_size, int(length)) == int(length);
    }

private:
    mutable std::once_flag once;
    mutable std::atomic<bool> converted_flag{false};
    mutable JsonObject converted;
};

namespace {

bool same_key(const QString& a, const QString& b) { return a.constData() == b.constData() || a == b; }

bool layout_fits(const JsonKeyLayout& layout, const std::vector<JsonObject::Member>& members) {
    if (layout.keys.size() != members.size()) return false;
    for (size_t i = 0; i < members.size(); ++i)
        if (!same_key(layout.keys[i], members[i].first)) return false;
    return true;
}

// The objects of one stored list nearly all share their keys, so the last few
// tables made are offered to the next object before a new one is made.
std::shared_ptr<const JsonKeyLayout> shared_layout_for(const std::vector<JsonObject::Member>& members) {
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const JsonKeyLayout>> recent;
    const size_t kept = 8;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < recent.size(); ++i) {
            if (!layout_fits(*recent[i], members)) continue;
            std::shared_ptr<const JsonKeyLayout> found = recent[i];
            if (i > 0) std::rotate(recent.begin(), recent.begin() + long(i), recent.begin() + long(i) + 1);
            return found;
        }
    }
    auto made = std::make_shared<JsonKeyLayout>();
    made->keys.reserve(members.size());
    made->positions.reserve(int(members.size()));
    for (size_t i = 0; i < members.size(); ++i) {
        made->keys.push_back(members[i].first);
        if (!made->positions.contains(members[i].first)) made->positions.insert(members[i].first, int(i));
    }
    std::lock_guard<std::mutex> lock(mutex);
    recent.insert(recent.begin(), made);
    if (recent.size() > kept) recent.pop_back();
    return made;
}

}  // namespace

JsonObject::JsonObject(std::initializer_list<Member> members) : members_(members) {}
JsonObject::JsonObject(const JsonObject& other) : members_(other.members_), layout_(std::atomic_load(&other.layout_)) {}
JsonObject::JsonObject(JsonObject&& other) noexcept : members_(std::move(other.members_)), layout_(std::move(other.layout_)) {}
JsonObject::~JsonObject() = default;

JsonObject& JsonObject::operator=(const JsonObject& other) {
    if (this != &other) {
        members_ = other.members_;
        layout_ = std::atomic_load(&other.layout_);
    }
    return *this;
}

JsonObject& JsonObject::operator=(JsonObject&& other) noexcept {
    members_ = std::move(other.members_);
    layout_ = std::move(other.layout_);
    return *this;
}

void JsonObject::forget_layout() {
    if (layout_) layout_.reset();
}

const JsonKeyLayout* JsonObject::layout() const {
    std::shared_ptr<const JsonKeyLayout> current = std::atomic_load(&layout_);
    if (current) return current.get();
    std::shared_ptr<const JsonKeyLayout> made = shared_layout_for(members_);
    std::shared_ptr<const JsonKeyLayout> expected;
    // Another reader may have set a table meanwhile; either serves, the first one set stays.
    if (std::atomic_compare_exchange_strong(&layout_, &expected, made)) return made.get();
    return expected.get();
}

int JsonObject::position_of(const QString& key) const {
    if (members_.size() < LAYOUT_FROM) {
        for (size_t i = 0; i < members_.size(); ++i)
            if (members_[i].first == key) return int(i);
        return -1;
    }
    const JsonKeyLayout* table = layout();
    auto found = table->positions.constFind(key);
    return found == table->positions.constEnd() ? -1 : *found;
}

bool JsonObject::contains(const QString& key) const { return position_of(key) >= 0; }

const Json* JsonObject::find(const QString& key) const {
    int position = position_of(key);
    return position < 0 ? nullptr : &members_[size_t(position)].second;
}

Json* JsonObject::find(const QString& key) {
    int position = position_of(key);
    return position < 0 ? nullptr : &members_[size_t(position)].second;
}

const Json& JsonObject::value(const QString& key) const {
    const Json* v = find(key);
    return v ? *v : Json::null_value();
}

void JsonObject::set(const QString& key, Json value) {
    if (Json* v = find(key)) {
        *v = std::move(value);
        return;
    }
    forget_layout();
    members_.emplace_back(key, std::move(value));
}

Json& JsonObject::operator[](const QString& key) {
    if (Json* v = find(key)) return *v;
    forget_layout();
    members_.emplace_back(key, Json());
    return members_.back().second;
}

bool JsonObject::remove(const QString& key) {
    int position = position_of(key);
    if (position < 0) return false;
    forget_layout();
    members_.erase(members_.begin() + position);
    return true;
}

QStringList JsonObject::keys() const {
    QStringList out;
    for (const auto& m : members_) out << m.first;
    return out;
}

void JsonObject::append_unchecked(QString key, Json value) {
    forget_layout();
    members_.emplace_back(std::move(key), std::move(value));
}

bool JsonObject::operator==(const JsonObject& other) const { return members_ == other.members_; }

Json::Json(JsonArray a) : type_(Type::Array), int_(0), container_(std::make_shared<JsonArray>(std::move(a))) {}
Json::Json(JsonObject o) : type_(Type::Object), int_(0), container_(std::make_shared<JsonObject>(std::move(o))) {}

const Json& Json::null_value() {
    static const Json null_json;
    return null_json;
}

qint64 Json::to_int(qint64 fallback) const {
    if (type_ == Type::Int) return int_;
    if (type_ == Type::Double) return qint64(double_);
    return fallback;
}

double Json::to_double(double fallback) const {
    if (type_ == Type::Double) return double_;
    if (type_ == Type::Int) return double(int_);
    return fallback;
}

const QString& Json::string_ref() const {
    static const QString empty;
    return type_ == Type::String ? string_ : empty;
}

bool Json::truthy() const {
    switch (type_) {
    case Type::Null: return false;
    case Type::Bool: return bool_;
    case Type::Int: return int_ != 0;
    case Type::Double: return double_ != 0.0;
    case Type::String: return !string_.isEmpty();
    case Type::Array: return !array().empty();
    case Type::Object: return text_ ? object_text()->size > 0 : !object().empty();
    }
    return false;
}

QString Json::display_text() const {
    switch (type_) {
    case Type::Null: return QString();
    case Type::String: return string_;
    default: return QString::fromUtf8(write_json(*this, JsonAscii::Keep, false));
    }
}

static const JsonArray& empty_array() { static const JsonArray a; return a; }
static const JsonObject& empty_object() { static const JsonObject o; return o; }

const JsonArray& Json::array() const {
    return type_ == Type::Array ? *static_cast<const JsonArray*>(container_.get()) : empty_array();
}
const JsonObject& Json::object() const {
    if (type_ != Type::Object) return empty_object();
    if (text_) return object_text()->object();
    return *static_cast<const JsonObject*>(container_.get());
}

const JsonObjectText* Json::object_text() const {
    return text_ ? static_cast<const JsonObjectText*>(container_.get()) : nullptr;
}

bool Json::is_unread_text() const { return text_ && object_text()->unread(); }

std::optional<Json::KeptText> Json::kept_text() const {
    const JsonObjectText* kept = object_text();
    if (!kept) return std::nullopt;
    if (kept->begin) return KeptText{kept->begin, kept->length, kept->depth, kept->ascii, nullptr};
    auto unpacked = std::make_shared<std::string>(kept->length, '\0');
    if (!kept->copy_text(&(*unpacked)[0])) return std::nullopt;
    return KeptText{unpacked->data(), kept->length, kept->depth, kept->ascii, unpacked};
}

Json Json::from_object_text(std::shared_ptr<JsonObjectText> text) {
    Json out;
    out.type_ = Type::Object;
    out.text_ = true;
    out.container_ = std::move(text);
    return out;
}

JsonArray& Json::array_mut() {
    if (type_ != Type::Array) *this = Json(JsonArray());
    else if (container_.use_count() > 1) container_ = std::make_shared<JsonArray>(array());
    return *static_cast<JsonArray*>(container_.get());
}

JsonObject& Json::object_mut() {
    if (type_ != Type::Object) *this = Json(JsonObject());
    else if (text_) {
        // A change parts the object from its text: from here on it is a plain object
        // (converted for itself when unread, so other holders of the text keep it unread).
        const JsonObjectText* kept = object_text();
        container_ = std::make_shared<JsonObject>(kept->unread() ? parse_kept_text(*this).object() : kept->object());
        text_ = false;
    } else if (container_.use_count() > 1) container_ = std::make_shared<JsonObject>(object());
    return *static_cast<JsonObject*>(container_.get());
}

const Json& Json::operator[](const QString& key) const { return object().value(key); }

void Json::set(const QString& key, Json value) { object_mut().set(key, std::move(value)); }

bool Json::operator==(const Json& other) const {
    if (is_number() && other.is_number()) {
        if (type_ == Type::Int && other.type_ == Type::Int) return int_ == other.int_;
        return to_double() == other.to_double();
    }
    if (type_ != other.type_) return false;
    switch (type_) {
    case Type::Null: return true;
    case Type::Bool: return bool_ == other.bool_;
    case Type::String: return string_ == other.string_;
    case Type::Array: return container_ == other.container_ || array() == other.array();
    case Type::Object: {
        if (container_ == other.container_) return true;
        // Kept texts are the writer's own form, so equal texts are equal objects and back.
        if (text_ && other.text_) {
            const JsonObjectText *a = object_text(), *b = other.object_text();
            if (a->depth == b->depth && a->length != b->length) return false;
            if (a->depth == b->depth) {
                std::optional<KeptText> ta = kept_text(), tb = other.kept_text();
                if (ta && tb) return std::memcmp(ta->data, tb->data, ta->size) == 0;
            }
        }
        return object() == other.object();
    }
    default: return false;
    }
}

namespace {

// True for the characters a JSON string holds as they are (no escape needed).
inline bool plain_ascii(unsigned c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

void escape_unit(std::string& dst, ushort unit) {
    static const char hex[] = "0123456789abcdef";
    char e[6] = {'\\', 'u', hex[(unit >> 12) & 15], hex[(unit >> 8) & 15], hex[(unit >> 4) & 15], hex[unit & 15]};
    dst.append(e, 6);
}

// Appends the ASCII character `c` that is not plain_ascii() as a JSON string holds it.
void append_escaped_ascii(std::string& dst, ushort c) {
    switch (c) {
    case '"': dst.append("\\\"", 2); break;
    case '\\': dst.append("\\\\", 2); break;
    case '\n': dst.append("\\n", 2); break;
    case '\r': dst.append("\\r", 2); break;
    case '\t': dst.append("\\t", 2); break;
    case '\b': dst.append("\\b", 2); break;
    case '\f': dst.append("\\f", 2); break;
    default:
        if (c < 0x20) escape_unit(dst, c);
        else dst.push_back(char(c));
    }
}

// A double in its shortest round-trip form at `buffer` (32 bytes); returns its end.
// What cannot be a JSON number is written as null.
char* write_double(double d, char* buffer) {
    if (!std::isfinite(d)) return std::copy_n("null", 4, buffer);
    return rapidjson::internal::dtoa(d, buffer);
}

// Writes JSON text straight into one buffer: two-space indent, ": " after
// keys, "," at line ends, "[]" and "{}" for empty containers, numbers in their
// shortest round-trip form; strings as UTF-8 or, in ASCII mode, with \uXXXX
// escapes for everything outside ASCII.
class JsonTextWriter {
public:
    JsonTextWriter(JsonAscii ascii, bool pretty, const JsonByteSink& sink)
        : out_(sink), ascii_(ascii == JsonAscii::Escape), pretty_(pretty) {}
    bool finish() { return out_.flush(); }
    void raw(const char* data, size_t size) { out_.append(data, size); }
    bool ok() const { return out_.ok; }


    void value(const Json& v, int depth) {
        switch (v.type()) {
        case Json::Type::Null: out_.append("null", 4); break;
        case Json::Type::Bool: v.to_bool() ? out_.append("true", 4) : out_.append("false", 5); break;
        case Json::Type::Int: out_.append(std::to_string(v.to_int())); break;
        case Json::Type::Double: number(v.to_double()); break;
        case Json::Type::String: string(v.string_ref()); break;
        case Json::Type::Array: {
            const JsonArray& items = v.array();
            if (items.empty()) { out_.append("[]", 2); break; }
            out_.push_back('[');
            bool first = true;
            for (const Json& item : items) {
                if (!first) out_.push_back(',');
                first = false;
                newline(depth + 1);
                value(item, depth + 1);
            }
            newline(depth);
            out_.push_back(']');
            break;
        }
        case Json::Type::Object: {
            // An object unchanged since it was read is written back as its text
            // when that is what writing it here would make.
            // Written deeper (a backup nests claims one level more) the same text only
            // has its lines indented further: strings hold no raw line breaks.
            if (std::optional<Json::KeptText> kept = v.kept_text()) {
                if (pretty_ && kept->depth <= depth && (kept->ascii || !ascii_)) {
                    append_indented(kept->data, kept->size, size_t(depth - kept->depth) * 2);
                    break;
                }
            }
            // Written elsewhere: converted for this write alone, so writing every
            // claim does not keep every claim converted.
            Json converted;
            if (v.is_unread_text()) converted = Json::parse_kept_text(v);
            const JsonObject& members = converted.is_object() ? converted.object() : v.object();
            if (members.empty()) { out_.append("{}", 2); break; }
            out_.push_back('{');
            size_t position = 0;
            for (const auto& m : members) {
                if (position > 0) out_.push_back(',');
                newline(depth + 1);
                key(m.first, position++);
                if (pretty_) out_.append(": ", 2); else out_.push_back(':');
                value(m.second, depth + 1);
            }
            newline(depth);
            out_.push_back('}');
            break;
        }
        }
    }

private:
    // Appends `text` with `extra` more spaces after each line break.
    void append_indented(const char* text, size_t size, size_t extra) {
        if (extra == 0) {
            out_.append(text, size);
            return;
        }
        const char* end = text + size;
        while (text < end) {
            const char* line_end = static_cast<const char*>(std::memchr(text, '\n', size_t(end - text)));
            if (!line_end) {
                out_.append(text, size_t(end - text));
                return;
            }
            out_.append(text, size_t(line_end - text) + 1);
            out_.append(extra, ' ');
            text = line_end + 1;
        }
    }

    void newline(int depth) {
        if (!pretty_) return;
        out_.push_back('\n');
        out_.append(size_t(depth) * 2, ' ');
    }

    void number(double d) {
        char buffer[32];
        out_.append(buffer, size_t(write_double(d, buffer) - buffer));
    }

    void string(const QString& text) {
        scratch_.clear();
        encode(text, scratch_);
        out_.append(scratch_);
    }

    // Keys repeat in every record in the same order and share their text, so the
    // encoded key of each position is kept and reused while the text is the same.
    void key(const QString& text, size_t position) {
        if (position >= key_cache_.size()) key_cache_.resize(position + 1);
        auto& cached = key_cache_[position];
        if (cached.first != text.constData() || cached.text.size() != text.size()) {
            cached.first = text.constData();
            cached.text = text;
            cached.second.clear();
            encode(text, cached.second);
        }
        out_.append(cached.second);
    }

    // Appends the quoted, escaped text to `dst`.
    void encode(const QString& text, std::string& dst) {
        dst.push_back('"');
        const ushort* u = text.utf16();
        const int n = text.size();
        for (int i = 0; i < n; ++i) {
            // A run of characters written as they are goes in at once.
            int run_end = i;
            while (run_end < n && plain_ascii(u[run_end])) ++run_end;
            if (run_end > i) {
                const size_t at = dst.size();
                dst.resize(at + size_t(run_end - i));
                char* to = &dst[at];
                for (int k = i; k < run_end; ++k) *to++ = char(u[k]);
                i = run_end;
                if (i == n) break;
            }
            ushort c = u[i];
            if (c < 0x80) {
                append_escaped_ascii(dst, c);
                continue;
            }
            char32_t code = c;
            bool high = c >= 0xD800 && c < 0xDC00, low = c >= 0xDC00 && c < 0xE000;
            if (high && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
                code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00);
                ++i;
            } else if (high || low) {
                code = 0xFFFD;  // a lone surrogate cannot be written as UTF-8
            }
            if (ascii_) {
                if (code >= 0x10000) {
                    escape_unit(dst, ushort(0xD800 + ((code - 0x10000) >> 10)));
                    escape_unit(dst, ushort(0xDC00 + ((code - 0x10000) & 0x3FF)));
                } else {
                    escape_unit(dst, ushort(code));
                }
            } else if (code < 0x800) {
                dst.push_back(char(0xC0 | (code >> 6)));
                dst.push_back(char(0x80 | (code & 0x3F)));
            } else if (code < 0x10000) {
                dst.push_back(char(0xE0 | (code >> 12)));
                dst.push_back(char(0x80 | ((code >> 6) & 0x3F)));
                dst.push_back(char(0x80 | (code & 0x3F)));
            } else {
                dst.push_back(char(0xF0 | (code >> 18)));
                dst.push_back(char(0x80 | ((code >> 12) & 0x3F)));
                dst.push_back(char(0x80 | ((code >> 6) & 0x3F)));
                dst.push_back(char(0x80 | (code & 0x3F)));
            }
        }
        dst.push_back('"');
    }

    // Collects output in 1 MB chunks handed to the sink, so large files never
    // need a second whole copy in memory.
    struct Chunks {
        // The buffer is not cleared first: only what is written into it is handed on.
        explicit Chunks(const JsonByteSink& sink) : sink(sink), buffer(new char[CAPACITY]) {}
        static constexpr size_t CAPACITY = size_t(1) << 20;
        const JsonByteSink& sink;
        std::unique_ptr<char[]> buffer;
        size_t used = 0;
        bool ok = true;
        bool flush() {
            if (used > 0 && ok) ok = sink(buffer.get(), used);
            used = 0;
            return ok;
        }
        void push_back(char c) {
            if (used == CAPACITY) flush();
            buffer[used++] = c;
        }
        void append(const char* data, size_t n) {
            while (n > 0) {
                if (used == CAPACITY) flush();
                size_t take = std::min(n, CAPACITY - used);
                std::memcpy(buffer.get() + used, data, take);
                used += take;
                data += take;
                n -= take;
            }
        }
        void append(const std::string& text) { append(text.data(), text.size()); }
        void append(size_t count, char c) {
            while (count > 0) {
                if (used == CAPACITY) flush();
                size_t take = std::min(count, CAPACITY - used);
                std::memset(buffer.get() + used, c, take);
                used += take;
                count -= take;
            }
        }
        void append_narrowed(const ushort* units, int n) {
            while (n > 0) {
                if (used == CAPACITY) flush();
                int take = int(std::min(size_t(n), CAPACITY - used));
                char* dst = buffer.get() + used;
                for (int i = 0; i < take; ++i) dst[i] = char(units[i]);
                used += size_t(take);
                units += take;
                n -= take;
            }
        }
    };
    Chunks out_;
    std::string scratch_;
    struct CachedKey {
        const QChar* first = nullptr;
        QString text;  // keeps the text alive so its address stays meaningful
        std::string second;
    };
    std::vector<CachedKey> key_cache_;
    bool ascii_;
    bool pretty_;
};

}  // namespace

namespace {

// Builds Json values from a parsed document. Object keys repeat across the
// records of a file (every claim has the same field ids), so each distinct key
// text is converted once and shared.
class DomConverter {
public:
    Json convert(simdjson::dom::element element) {
        using simdjson::dom::element_type;
        switch (element.type()) {
        case element_type::ARRAY: {
            simdjson::dom::array items = element.get_array().value_unsafe();
            JsonArray out;
            out.reserve(items.size());
            for (simdjson::dom::element item : items) out.push_back(convert(item));
            return Json(std::move(out));
        }
        case element_type::OBJECT: {
            simdjson::dom::object members = element.get_object().value_unsafe();
            JsonObject out;
            out.reserve(members.size());
            size_t position = 0;
            for (simdjson::dom::key_value_pair member : members)
                out.append_unchecked(key_text(member.key, position++), convert(member.value));
            return Json(std::move(out));
        }
        case element_type::INT64: return Json(qint64(element.get_int64().value_unsafe()));
        case element_type::UINT64: return Json(double(element.get_uint64().value_unsafe()));
        case element_type::DOUBLE: return Json(element.get_double().value_unsafe());
        case element_type::STRING: {
            std::string_view text = element.get_string().value_unsafe();
            if (text.empty()) return Json(QString());
            return Json(QString::fromUtf8(text.data(), int(text.size())));
        }
        case element_type::BOOL: return Json(element.get_bool().value_unsafe());
        case element_type::NULL_VALUE: return Json();
        }
        return Json();
    }

    // Records of one file usually repeat the same keys in the same order, so the
    // key expected at each position is tried first, then a table of all keys.
    QString key_text(std::string_view key, size_t position) {
        if (position < expected_.size()) {
            const auto& guess = expected_[position];
            if (size_t(guess.first.size()) == key.size() && std::memcmp(guess.first.constData(), key.data(), key.size()) == 0)
                return guess.second;
        }
        QByteArray raw = QByteArray::fromRawData(key.data(), int(key.size()));
        QString text;
        auto found = keys_.constFind(raw);
        if (found != keys_.constEnd()) {
            text = *found;
        } else {
            QByteArray owned(key.data(), int(key.size()));
            text = QString::fromUtf8(owned);
            keys_.insert(owned, text);
        }
        if (position < 4096) {
            if (position >= expected_.size()) expected_.resize(position + 1);
            expected_[position] = {QByteArray(key.data(), int(key.size())), text};
        }
        return text;
    }
private:
    QHash<QByteArray, QString> keys_;
    std::vector<std::pair<QByteArray, QString>> expected_;
};

// One parser for each thread (the window's, a loader's, a row reader's): its
// buffers are reused, so reading a large file again does not fault in fresh memory.
simdjson::dom::parser& shared_parser() {
    thread_local simdjson::dom::parser parser;
    return parser;
}

// A large list (a store file of thousands of claims) is converted on several
// threads, each taking a share of the records with its own key table; the
// parsed document is only read meanwhile. The result is the same as converting
// in order on one thread.
Json convert_root(simdjson::dom::element root) {
    const size_t parallel_from = 2000;
    if (root.type() != simdjson::dom::element_type::ARRAY) return DomConverter().convert(root);
    simdjson::dom::array items = root.get_array().value_unsafe();
    size_t count = items.size();
    unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    if (count < parallel_from || threads < 2) return DomConverter().convert(root);

    std::vector<simdjson::dom::element> elements;
    elements.reserve(count);
    for (simdjson::dom::element item : items) elements.push_back(item);
    JsonArray out(count);
    auto convert_share = [&](size_t begin, size_t end) {
        DomConverter converter;
        for (size_t i = begin; i < end; ++i) out[i] = converter.convert(elements[i]);
    };
    std::vector<std::thread> workers;
    size_t share = (count + threads - 1) / threads;
    for (unsigned t = 1; t < threads; ++t) {
        size_t begin = t * share, end = std::min(count, begin + share);
        if (begin < end) workers.emplace_back(convert_share, begin, end);
    }
    convert_share(0, std::min(count, share));
    for (std::thread& worker : workers) worker.join();
    return Json(std::move(out));
}

// For a large file, sizes the parser's buffers once and asks for huge pages
// for them: a first read of a 100 MB store file otherwise spends much of its
// time faulting in tens of thousands of small pages.
void prepare_parser_for(size_t length) {
    const size_t large = size_t(16) << 20;
    simdjson::dom::parser& parser = shared_parser();
    if (length < large || parser.capacity() >= length) return;
    if (parser.allocate(length) != simdjson::SUCCESS) return;
    os_calls::advise_huge_pages(parser.doc.tape.get(), sizeof(uint64_t) * (length + 3));
    os_calls::advise_huge_pages(parser.doc.string_buf.get(), 5 * length / 3);
}

// The Unicode characters of the Windows-1252 bytes 0x80 to 0x9F (0 where the
// code page leaves the byte undefined); the bytes from 0xA0 up are Latin-1.
const char16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Length of the valid UTF-8 sequence at `p` (at most `left` bytes), 0 when the
// bytes there are not one (overlong forms and surrogates included).
size_t utf8_sequence_length(const unsigned char* p, size_t left) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || n > left) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // beyond U+10FFFF
    return n;
}

// Every byte that is not part of valid UTF-8 replaced by the UTF-8 form of its
// Windows-1252 character (U+FFFD for the five undefined ones); counts them.
QByteArray repair_utf8(const char* text, size_t length, int* repaired) {
    QByteArray out;
    out.reserve(int(length + length / 8));
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        size_t n = utf8_sequence_length(p + i, length - i);
        if (n > 0) {
            out.append(text + i, int(n));
            i += n;
            continue;
        }
        unsigned char byte = p[i++];  // 0x80 or above: ASCII is always valid
        char16_t unit = byte >= 0xA0 ? char16_t(byte) : WINDOWS_1252_HIGH[byte - 0x80];
        out.append(QString(QChar(unit ? unit : char16_t(0xFFFD))).toUtf8());
        ++*repaired;
    }
    return out;
}

// A number token that no double (nor 64-bit integer) can hold: too large, or too close to zero.
bool number_out_of_range(const std::string& token) {
    if (token.find_first_of(".eE") == std::string::npos) {
        // Whole numbers: simdjson reads up to 64 bits; longer ones are kept as text.
        size_t digits = token.size() - (token[0] == '-' ? 1 : 0);
        if (digits < 19) return false;
        if (token[0] == '-') {
            std::int64_t v;
            return std::from_chars(token.data(), token.data() + token.size(), v).ec != std::errc();
        }
        std::uint64_t v;
        return std::from_chars(token.data(), token.data() + token.size(), v).ec != std::errc();
    }
    double v = 0;
    return std::from_chars(token.data(), token.data() + token.size(), v).ec == std::errc::result_out_of_range;
}

// Numbers outside strings that are out of range are written as strings of their
// own text; counts them. Everything else is copied unchanged.
QByteArray quote_out_of_range_numbers(const QByteArray& text, int* repaired) {
    QByteArray out;
    out.reserve(text.size());
    bool in_string = false;
    for (int i = 0; i < text.size();) {
        char c = text[i];
        if (in_string) {
            out.append(c);
            if (c == '\\' && i + 1 < text.size()) out.append(text[++i]);
            else if (c == '"') in_string = false;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = true;
            out.append(c);
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            int start = i;
            while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || std::strchr("+-.eE", text[i]))) ++i;
            std::string token(text.constData() + start, size_t(i - start));
            if (number_out_of_range(token)) {
                out.append('"').append(token.data(), int(token.size())).append('"');
                ++*repaired;
            } else {
                out.append(token.data(), int(token.size()));
            }
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

bool starts_with_bom(const char* text, size_t length) {
    return length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0;
}

// `text` must be followed by SIMDJSON_PADDING readable bytes.
JsonParseResult parse_padded(const char* text, size_t length, bool may_repair = true);

// Reads text that failed only for stray non-UTF-8 bytes or out-of-range numbers.
JsonParseResult parse_with_repairs(const char* text, size_t length, simdjson::error_code first_error) {
    JsonParseResult failed;
    failed.error = QString::fromUtf8(simdjson::error_message(first_error));
    int bytes = 0, numbers = 0;
    QByteArray repaired = repair_utf8(text, length, &bytes);
    repaired = quote_out_of_range_numbers(repaired, &numbers);
    if (bytes == 0 && numbers == 0) return failed;
    simdjson::padded_string padded(repaired.constData(), size_t(repaired.size()));
    JsonParseResult result = parse_padded(padded.data(), padded.size(), false);
    if (!result.ok) return failed;
    QStringList said;
    if (bytes > 0) said << QStringLiteral("%1 byte(s) that are not UTF-8 read as Windows-1252 characters").arg(bytes);
    if (numbers > 0) said << QStringLiteral("%1 number(s) too large to hold kept as text").arg(numbers);
    result.repairs = said.join(QStringLiteral("; "));
    return result;
}

JsonParseResult parse_padded(const char* text, size_t length, bool may_repair) {
    if (starts_with_bom(text, length)) text += 3, length -= 3;  // the padding after the end stays
    JsonParseResult result;
    simdjson::dom::element root;
    prepare_parser_for(length);
    simdjson::error_code error = shared_parser().parse(text, length, false).get(root);
    if (error) {
        bool repairable = error == simdjson::UTF8_ERROR || error == simdjson::NUMBER_ERROR ||
                          error == simdjson::NUMBER_OUT_OF_RANGE;
        if (may_repair && repairable) return parse_with_repairs(text, length, error);
        result.error = QString::fromUtf8(simdjson::error_message(error));
        return result;
    }
    result.value = convert_root(root);
    result.ok = true;
    return result;
}

// --- Reading a list while keeping large nested objects as text ---

// Checks that text is exactly what JsonTextWriter (pretty, UTF-8 kept) writes
// for the value it holds; only then can the text stand in for writing the value.
class WriterFormCheck {
public:
    WriterFormCheck(const char* begin, const char* end) : p_(begin), end_(end) {}
    bool value(int depth) {
        if (top_depth_ < 0) top_depth_ = depth;
        if (p_ >= end_) return false;
        switch (*p_) {
        case '{': return container(depth, '}', true);
        case '[': return container(depth, ']', false);
        case '"': return string();
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
        }
    }
    bool at_end() const { return p_ == end_; }
    bool ascii() const { return ascii_; }
    // Members (or items) of the outermost value checked.
    size_t top_members() const { return top_members_; }

private:
    bool word(const char* w) {
        size_t n = std::strlen(w);
        if (size_t(end_ - p_) < n || std::memcmp(p_, w, n) != 0) return false;
        p_ += n;
        return true;
    }
    bool newline(int depth) {
        size_t n = 1 + size_t(depth) * 2;
        if (size_t(end_ - p_) < n || *p_ != '\n') return false;
        for (size_t i = 1; i < n; ++i)
            if (p_[i] != ' ') return false;
        p_ += n;
        return true;
    }
    bool container(int depth, char close, bool object) {
        ++p_;
        if (p_ < end_ && *p_ == close) return ++p_, true;
        for (;;) {
            if (depth == top_depth_) ++top_members_;
            if (!newline(depth + 1)) return false;
            if (object && !(string() && word(": "))) return false;
            if (!value(depth + 1)) return false;
            if (p_ < end_ && *p_ == ',') { ++p_; continue; }
            if (!newline(depth) || p_ >= end_ || *p_ != close) return false;
            ++p_;
            return true;
        }
    }
    // True when one of the 8 bytes is a quote, a backslash, a control character or not ASCII.
    static bool needs_a_look(uint64_t bytes) {
        const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        auto has_zero = [&](uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
        return (bytes & highs) || has_zero(bytes ^ (ones * '"')) || has_zero(bytes ^ (ones * '\\')) ||
               (((bytes - ones * 0x20) & ~bytes & highs) != 0);
    }
    bool string() {
        ++p_;  // the opening quote
        while (p_ < end_) {
            // Plain ASCII runs are passed over eight bytes at a time.
            uint64_t eight;
            while (end_ - p_ >= 8 && (std::memcpy(&eight, p_, 8), !needs_a_look(eight))) p_ += 8;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') return ++p_, true;
            if (c < 0x20) return false;
            if (c >= 0x80) {
                ascii_ = false;
                // U+FFFE and U+FFFF: left to the converter rather than trusted to survive it.
                if (c == 0xEF && end_ - p_ >= 3 && static_cast<unsigned char>(p_[1]) == 0xBF &&
                    (static_cast<unsigned char>(p_[2]) & 0xFE) == 0xBE)
                    return false;
                ++p_;
                continue;
            }
            if (c != '\\') { ++p_; continue; }
            if (end_ - p_ < 2) return false;
            const char e = p_[1];
            if (e != 0 && std::strchr("\"\\nrtbf", e)) { p_ += 2; continue; }
            // The writer escapes only the other control characters, as \u00xx in lower case.
            if (e != 'u' || end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0') return false;
            const char h = p_[4], l = p_[5];
            if (h != '0' && h != '1') return false;
            if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) return false;
            const int unit = (h - '0') * 16 + (l <= '9' ? l - '0' : l - 'a' + 10);
            if (unit == '\b' || unit == '\t' || unit == '\n' || unit == '\f' || unit == '\r') return false;
            p_ += 6;
        }
        return false;
    }
    bool number() {
        const char* start = p_;
        while (p_ < end_ && (std::isdigit(static_cast<unsigned char>(*p_)) || (*p_ != 0 && std::strchr("+-.eE", *p_)))) ++p_;
        std::string token(start, size_t(p_ - start));
        if (token.empty()) return false;
        if (token.find_first_of(".eE") == std::string::npos) {
            // Whole numbers are read as 64-bit integers and written in decimal.
            const size_t sign = token[0] == '-' ? 1 : 0;
            const size_t digits = token.size() - sign;
            if (digits == 0 || digits > 18 || (token[sign] == '0' && (digits > 1 || sign))) return false;
            return std::all_of(token.begin() + long(sign), token.end(), [](char c) { return c >= '0' && c <= '9'; });
        }
        double d = 0;
        auto read = std::from_chars(token.data(), token.data() + token.size(), d);
        if (read.ec != std::errc() || read.ptr != token.data() + token.size() || !std::isfinite(d)) return false;
        char buffer[32];
        char* written = rapidjson::internal::dtoa(d, buffer);
        return size_t(written - buffer) == token.size() && std::memcmp(buffer, token.data(), token.size()) == 0;
    }

    const char* p_;
    const char* end_;
    bool ascii_ = true;
    int top_depth_ = -1;
    size_t top_members_ = 0;
};

// The objects of a list read from one file, converted on first read: each
// thread keeps its own parser and key table, so keys stay shared across claims.
Json convert_object_text(const JsonObjectText& text) {
    thread_local simdjson::dom::parser parser;
    thread_local DomConverter converter;
    thread_local std::vector<char> unpacked;
    simdjson::dom::element element;
    // Text inside the padded file bytes may be read past its end by the parser;
    // packed text is unpacked into a buffer with that room.
    const char* bytes = text.begin;
    if (!bytes) {
        unpacked.resize(text.length + simdjson::SIMDJSON_PADDING);
        if (!text.copy_text(unpacked.data())) return Json(JsonObject());
        bytes = unpacked.data();
    }
    if (parser.parse(bytes, text.length, false).get(element) != simdjson::SUCCESS) return Json(JsonObject());
    return converter.convert(element);
}

// Where a record's members start: a newline, four spaces and a quote only
// occur there in the writer's layout (a newline never occurs inside a string).
std::vector<const char*> member_starts(const char* begin, const char* end) {
    std::vector<const char*> starts;
    for (const char* p = begin; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!p) break;
        if (end - p > 5 && std::memcmp(p, "\n    \"", 6) == 0) starts.push_back(p + 5);
    }
    return starts;
}

// The end of the quoted string starting at p (just past its closing quote).
const char* string_end(const char* p, const char* end) {
    for (++p; p < end; ++p) {
        if (*p == '\\') ++p;
        else if (*p == '"') return p + 1;
    }
    return end;
}

// Packs `length` bytes at `text` into `into` (LZ4; JSON of a claim packs to
// about a quarter). False when it cannot be packed.
bool pack_text(const char* text, size_t length, JsonObjectText& into) {
    thread_local std::vector<char> scratch;
    if (length > size_t(LZ4_MAX_INPUT_SIZE)) return false;
    scratch.resize(size_t(LZ4_compressBound(int(length))));
    const int packed = LZ4_compress_default(text, scratch.data(), int(length), int(scratch.size()));
    if (packed <= 0) return false;
    into.packed.reset(new char[size_t(packed)]);
    std::memcpy(into.packed.get(), scratch.data(), size_t(packed));
    into.packed_size = packed;
    return true;
}

// One record: its members converted, except nested objects of LAYOUT_FROM
// members or more whose text is the writer's own form, which are kept as text.
// False when the text is not a valid JSON value.
// With `file` null the kept texts are packed into bytes of their own, so
// nothing of the record's bytes is needed after the read.
bool read_record(const std::shared_ptr<const void>& file, const char* begin, const char* end,
                 simdjson::dom::parser& parser, DomConverter& converter, Json& out) {
    simdjson::dom::element element;
    if (parser.parse(begin, size_t(end - begin), false).get(element) != simdjson::SUCCESS) return false;
    if (element.type() != simdjson::dom::element_type::OBJECT) {
        out = converter.convert(element);
        return true;
    }
    simdjson::dom::object members = element.get_object().value_unsafe();
    // The record's own closing brace sits after a newline and two spaces.
    const char* close = end - 1;
    std::vector<const char*> starts = member_starts(begin, end);
    bool laid_out = end - begin >= 4 && std::memcmp(end - 4, "\n  }", 4) == 0 && starts.size() == members.size();
    JsonObject object;
    object.reserve(members.size());
    size_t position = 0;
    for (simdjson::dom::key_value_pair member : members) {
        Json value;
        bool kept = false;
        if (laid_out && member.value.type() == simdjson::dom::element_type::OBJECT &&
            member.value.get_object().value_unsafe().size() >= LAYOUT_FROM) {
            const size_t size = member.value.get_object().value_unsafe().size();
            const char* key_end = string_end(starts[position], end);
            const char* value_begin = key_end + 2;  // past `": `
            const char* value_end = position + 1 < starts.size() ? starts[position + 1] - 6 : close - 3;
            // The text found must be this member's: its key as written and its value in the writer's form.
            const std::string_view key(starts[position] + 1, size_t(std::max<ptrdiff_t>(0, key_end - starts[position] - 2)));
            WriterFormCheck check(value_begin, value_end);
            if (key == member.key && value_begin < value_end && *value_begin == '{' && check.value(2) &&
                check.at_end() && check.top_members() == size) {
                auto text = std::make_shared<JsonObjectText>();
                text->length = size_t(value_end - value_begin);
                if (file) {
                    text->file = file;
                    text->begin = value_begin;
                } else if (!pack_text(value_begin, text->length, *text)) {
                    return false;
                }
                text->depth = 2;
                text->size = int(size);
                text->ascii = check.ascii();
                value = Json::from_object_text(std::move(text));
                kept = true;
            }
        }
        if (!kept) value = converter.convert(member.value);
        object.append_unchecked(converter.key_text(member.key, position++), std::move(value));
    }
    out = Json(std::move(object));
    return true;
}

// Where the records of a list in the writer's layout follow one another within
// [first, end): the newline of each ",\n  " that a non-space follows; that
// pattern occurs nowhere else in that layout. A separator whose next bytes lie
// at or past `end` is not seen. Found on several threads for a long text.
std::vector<const char*> record_separators(const char* first, const char* end) {
    const unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    const size_t parallel_from = size_t(8) << 20;  // bytes
    const unsigned shares = size_t(end - first) < parallel_from ? 1u : threads;
    std::vector<std::vector<const char*>> found(shares);
    auto find_in_share = [&](unsigned share) {
        const size_t size = size_t(end - first);
        const char* p = first + size * share / shares;
        const char* stop = first + size * (share + 1) / shares;
        for (; p < stop; ++p) {
            p = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)));
            if (!p) break;
            if (p > first && p[-1] == ',' && end - p > 3 && p[1] == ' ' && p[2] == ' ' && p[3] != ' ')
                found[share].push_back(p);
        }
    };
    std::vector<std::thread> finders;
    for (unsigned t = 1; t < shares; ++t) finders.emplace_back(find_in_share, t);
    find_in_share(0);
    for (std::thread& finder : finders) finder.join();
    std::vector<const char*> all;
    for (const auto& share : found) all.insert(all.end(), share.begin(), share.end());
    return all;
}

using RecordSpans = std::vector<std::pair<const char*, const char*>>;

// Reads each span as a record (read_record) into `out` after what it holds, on
// several threads for many records. False when one does not parse.
bool read_records(const std::shared_ptr<const void>& file, const RecordSpans& spans, JsonArray& out) {
    const size_t offset = out.size();
    out.resize(offset + spans.size());
    std::atomic<bool> failed{false};
    auto read_share = [&](size_t from, size_t to) {
        simdjson::dom::parser parser;
        DomConverter converter;
        for (size_t i = from; i < to && !failed.load(std::memory_order_relaxed); ++i)
            if (!read_record(file, spans[i].first, spans[i].second, parser, converter, out[offset + i])) failed = true;
    };
    const unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    const size_t records_in_parallel_from = 256;
    const unsigned readers = spans.size() < records_in_parallel_from ? 1u : threads;
    std::vector<std::thread> workers;
    size_t share = (spans.size() + readers - 1) / readers;
    for (unsigned t = 1; t < readers; ++t) {
        size_t from = t * share, to = std::min(spans.size(), from + share);
        if (from < to) workers.emplace_back(read_share, from, to);
    }
    read_share(0, std::min(spans.size(), share));
    for (std::thread& worker : workers) worker.join();
    return !failed;
}

// Whether `text` of `size` bytes is a list in the writer's layout: it starts
// with "[\n  " and ends with "\n]" and white space. `end` is then the "\n]".
bool laid_out_list(const char* text, size_t size, const char** end) {
    size_t length = size;
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) --length;
    if (length < 6 || std::memcmp(text, "[\n  ", 4) != 0 || std::memcmp(text + length - 2, "\n]", 2) != 0) return false;
    *end = text + length - 2;
    return true;
}

// A list in the writer's layout read record by record. nullopt when the text is
// not laid out so or a record does not parse: the caller reads it whole then.
// `text` lies in bytes that `file` keeps alive and that may be read
// simdjson::SIMDJSON_PADDING bytes past `size`.
std::optional<Json> read_list_keeping_text(const std::shared_ptr<const void>& file, const char* text, size_t size) {
    const char* end = nullptr;
    if (!laid_out_list(text, size, &end)) return std::nullopt;
    RecordSpans spans;
    const char* start = text + 4;
    for (const char* separator : record_separators(start, end)) {
        spans.emplace_back(start, separator - 1);
        start = separator + 3;
    }
    spans.emplace_back(start, end);
    JsonArray out;
    if (!read_records(file, spans, out)) return std::nullopt;
    return Json(std::move(out));
}

// The same read from the file piece by piece, each large object's text packed:
// only two pieces of the file are in memory at a time, and the claims' texts take
// about a quarter of the file. nullopt as above (the file is then read whole).
std::optional<Json> read_list_packing_text(QFile& file) {
    const qint64 size = file.size();
    if (size < 6) return std::nullopt;
    // The list's end, from the last bytes of the file.
    const qint64 tail_size = std::min<qint64>(size, 4096);
    QByteArray tail(int(tail_size), '\0');
    if (!file.seek(size - tail_size) || file.read(tail.data(), tail_size) != tail_size) return std::nullopt;
    qint64 trimmed = tail_size;
    while (trimmed > 0 && std::isspace(static_cast<unsigned char>(tail[int(trimmed - 1)]))) --trimmed;
    if (trimmed < 2 || tail[int(trimmed - 2)] != '\n' || tail[int(trimmed - 1)] != ']') return std::nullopt;
    const qint64 records_end = size - tail_size + trimmed - 2;  // the offset of "\n]"
    char head[4];
    if (!file.seek(0) || file.read(head, 4) != 4 || std::memcmp(head, "[\n  ", 4) != 0 || records_end < 4)
        return std::nullopt;

    // Each piece is read while the records of the one before are read on the other threads.
    const qint64 piece = qint64(16) << 20;
    qint64 offset = 4;
    // Fills `into` with `carried` bytes and the file's next piece; false on a failed read.
    auto next_piece = [&file, &offset, piece, records_end](std::vector<char>& into, const char* carried, size_t kept) {
        const qint64 wanted = std::min(piece, records_end - offset);
        into.resize(kept + size_t(wanted) + simdjson::SIMDJSON_PADDING);
        if (kept > 0) std::memmove(into.data(), carried, kept);
        if (wanted > 0 && file.read(into.data() + kept, wanted) != wanted) return false;
        std::memset(into.data() + kept + size_t(wanted), 0, simdjson::SIMDJSON_PADDING);
        offset += wanted;
        return true;
    };
    std::vector<char> current, following;
    if (!next_piece(current, nullptr, 0)) return std::nullopt;
    JsonArray out;
    for (;;) {
        const bool last = offset >= records_end;
        const char* first = current.data();
        const char* end = first + current.size() - simdjson::SIMDJSON_PADDING;
        RecordSpans spans;
        const char* start = first;
        for (const char* separator : record_separators(first, end)) {
            spans.emplace_back(start, separator - 1);
            start = separator + 3;
        }
        if (last) spans.emplace_back(start, end);
        // The record begun at `start` continues in the next piece.
        std::future<bool> reading;
        if (!last)
            reading = std::async(std::launch::async, next_piece, std::ref(following), start, size_t(end - start));
        const bool records_read = read_records(nullptr, spans, out);
        if (reading.valid() && !reading.get()) return std::nullopt;
        if (!records_read) return std::nullopt;
        if (last) break;
        current.swap(following);
    }
    return Json(std::move(out));
}

// A file holding one object in the writer's layout whose members are lists
// of records or single-line values (a backup: {"backup_date": …, "templates":
// [...], "records": [...]}), read piece by piece: each record is read as a record
// of a top-level list (its lines indented two spaces less), its large objects
// packed, so the file is never whole in memory. nullopt when the file is laid
// out otherwise or a record does not parse: the caller reads it whole then.
class ObjectOfListsReader {
public:
    explicit ObjectOfListsReader(QFile& file) : file_(file) {}

    std::optional<Json> read() {
        if (!file_.seek(0) || !fill(2) || buf_.compare(0, 2, "{\n") != 0) return std::nullopt;
        pos_ = 1;
        JsonObject object;
        for (;;) {
            // "\n  \"key\": " then the value, then "," or the closing "\n}".
            if (!fill(pos_ + 2)) return std::nullopt;
            if (buf_.compare(pos_, 2, "\n}") == 0) {
                pos_ += 2;
                break;
            }
            if (!fill(pos_ + 4) || buf_.compare(pos_, 4, "\n  \"") != 0) return std::nullopt;
            const size_t line_end = find_newline(pos_ + 1);
            if (line_end == std::string::npos) return std::nullopt;
            const size_t key_end = buf_.find("\": ", pos_ + 4);
            if (key_end == std::string::npos || key_end > line_end) return std::nullopt;
            JsonParseResult key = parse_json(QByteArray(buf_.data() + pos_ + 3, int(key_end + 1 - (pos_ + 3))));
            if (!key.ok || !key.value.is_string()) return std::nullopt;
            const size_t value_begin = key_end + 3;
            Json value;
            if (buf_.compare(value_begin, 2, "[]") == 0 && line_end - value_begin <= 3) {
                value = Json(JsonArray());
                pos_ = value_begin + 2;
            } else if (buf_[value_begin] == '[' && line_end == value_begin + 1) {
                std::optional<Json> list = read_list(value_begin + 1);
                if (!list) return std::nullopt;
                value = std::move(*list);
            } else if (buf_[value_begin] == '{' && line_end == value_begin + 1) {
                // A small object (a backup's counters), read whole.
                size_t close = buf_.find("\n  }", value_begin);
                while (close == std::string::npos && fill_more()) close = buf_.find("\n  }", value_begin);
                if (close == std::string::npos) return std::nullopt;
                JsonParseResult small = parse_json(QByteArray(buf_.data() + value_begin, int(close + 4 - value_begin)));
                if (!small.ok || !small.repairs.isEmpty()) return std::nullopt;
                value = std::move(small.value);
                pos_ = close + 4;
            } else {
                // A value on one line, up to the comma that ends it.
                size_t end = line_end;
                if (end > value_begin && buf_[end - 1] == ',') --end;
                JsonParseResult scalar = parse_json(QByteArray(buf_.data() + value_begin, int(end - value_begin)));
                if (!scalar.ok || !scalar.repairs.isEmpty()) return std::nullopt;
                value = std::move(scalar.value);
                pos_ = end;
            }
            object.append_unchecked(key.value.to_string(), std::move(value));
            if (!fill(pos_ + 1)) return std::nullopt;
            if (buf_[pos_] == ',') ++pos_;
            else if (buf_.compare(pos_, 2, "\n}") != 0) return std::nullopt;
        }
        // Nothing but white space after the object.
        do {
            for (; pos_ < buf_.size(); ++pos_)
                if (!std::isspace(static_cast<unsigned char>(buf_[pos_]))) return std::nullopt;
        } while (fill_more());
        if (failed_) return std::nullopt;
        return Json(std::move(object));
    }

private:
    // The records of a list whose "[" ends just before `at`: "\n    " before the
    // first, ",\n    " between them (a non-space after), "\n  ]" after the last.
    std::optional<Json> read_list(size_t at) {
        pos_ = at;
        JsonArray out;
        if (!fill(pos_ + 5) || buf_.compare(pos_, 5, "\n    ") != 0) return std::nullopt;
        pos_ += 5;
        std::vector<std::pair<size_t, size_t>> batch;  // record spans in buf_
        size_t scan = pos_;
        for (;;) {
            const size_t newline = buf_.find('\n', scan);
            if (newline == std::string::npos || newline + 6 > buf_.size()) {
                // The rest is in the file's next piece: read the records found so far first.
                if (!read_batch(batch, out)) return std::nullopt;
                const size_t scan_offset = (newline == std::string::npos ? buf_.size() : newline) - pos_;
                // Only the record begun at pos_ is kept in memory.
                buf_.erase(0, pos_);
                pos_ = 0;
                if (!fill_more()) return std::nullopt;
                scan = scan_offset;
                continue;
            }
            if (buf_[newline - 1] == ',' && buf_.compare(newline + 1, 4, "    ") == 0 && buf_[newline + 5] != ' ') {
                batch.emplace_back(pos_, newline - 1);
                pos_ = newline + 5;
                scan = pos_;
            } else if (buf_.compare(newline, 4, "\n  ]") == 0) {
                batch.emplace_back(pos_, newline);
                pos_ = newline + 4;
                if (!read_batch(batch, out)) return std::nullopt;
                return Json(std::move(out));
            } else {
                scan = newline + 1;
            }
        }
    }

    // Reads the records of `batch` (their lines two spaces less indented) onto `out`.
    bool read_batch(std::vector<std::pair<size_t, size_t>>& batch, JsonArray& out) {
        if (batch.empty()) return true;
        size_t total = 0;
        for (const auto& span : batch) total += span.second - span.first;
        outdented_.resize(total + simdjson::SIMDJSON_PADDING);
        std::vector<size_t> starts;
        size_t used = 0;
        for (const auto& span : batch) {
            starts.push_back(used);
            const char* p = buf_.data() + span.first;
            const char* end = buf_.data() + span.second;
            while (p < end) {
                const char* line_end = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
                const char* stop = line_end ? line_end + 1 : end;
                std::memcpy(&outdented_[used], p, size_t(stop - p));
                used += size_t(stop - p);
                p = stop;
                if (line_end) {
                    if (end - p < 2 || p[0] != ' ' || p[1] != ' ') return false;
                    p += 2;
                }
            }
        }
        std::memset(&outdented_[used], 0, simdjson::SIMDJSON_PADDING);
        starts.push_back(used);
        RecordSpans spans;
        for (size_t i = 0; i + 1 < starts.size(); ++i)
            spans.emplace_back(outdented_.data() + starts[i], outdented_.data() + starts[i + 1]);
        batch.clear();
        return read_records(nullptr, spans, out);
    }

    size_t find_newline(size_t from) {
        for (;;) {
            const size_t at = buf_.find('\n', from);
            if (at != std::string::npos) return at;
            if (!fill_more()) return std::string::npos;
        }
    }
    // Makes `size` bytes from the start of buf_ available; false when the file is shorter.
    bool fill(size_t size) {
        while (buf_.size() < size)
            if (!fill_more()) return false;
        return true;
    }
    // Appends the file's next piece; false at the end or on a failed read.
    bool fill_more() {
        if (eof_) return false;
        const qint64 piece = qint64(16) << 20;
        const size_t had = buf_.size();
        buf_.resize(had + size_t(piece));
        const qint64 got = file_.read(&buf_[had], piece);
        if (got < 0) {
            buf_.resize(had);
            eof_ = failed_ = true;
            return false;
        }
        buf_.resize(had + size_t(got));
        if (got < piece) eof_ = true;
        return got > 0;
    }

    QFile& file_;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    std::vector<char> outdented_;
};

// The mapping of a file whose last page leaves room for the parser's padding
// (the kernel fills the rest of that page with zeros); null otherwise.
const char* map_with_padding(QFile& file) {
    const qint64 size = file.size(), page = 4096;
    if (size <= 0 || size % page == 0 || page - (size % page) < qint64(simdjson::SIMDJSON_PADDING)) return nullptr;
    return reinterpret_cast<const char*>(file.map(0, size));
}

// A mapped file that stays mapped while kept texts point into it.
struct MappedFile {
    QFile file;
    const char* bytes = nullptr;
    ~MappedFile() {
        if (bytes) file.unmap(reinterpret_cast<uchar*>(const_cast<char*>(bytes)));
    }
};

JsonParseResult read_keeping_text(QFile& file, const QString& path, JsonRead how) {
    const qint64 size = file.size();
    if (how == JsonRead::KeepLargeObjectsAsMappedText) {
        auto mapped = std::make_shared<MappedFile>();
        mapped->file.setFileName(path);
        if (mapped->file.open(QIODevice::ReadOnly) && (mapped->bytes = map_with_padding(mapped->file))) {
            const char* bytes = mapped->bytes;
            if (std::optional<Json> list = read_list_keeping_text(mapped, bytes, size_t(size))) {
                JsonParseResult r;
                r.ok = true;
                r.value = std::move(*list);
                return r;
            }
            return parse_padded(bytes, size_t(size));
        }
        // No room for the padding after the last byte: read through a copy.
    }
    if (std::optional<Json> list = read_list_packing_text(file)) {
        JsonParseResult r;
        r.ok = true;
        r.value = std::move(*list);
        return r;
    }
    if (std::optional<Json> object = ObjectOfListsReader(file).read()) {
        JsonParseResult r;
        r.ok = true;
        r.value = std::move(*object);
        return r;
    }
    // Not in the writer's layout (or unreadable as such): read whole.
    simdjson::padded_string bytes(size_t(size > 0 ? size : 0));
    if (!file.seek(0) || (size > 0 ? file.read(bytes.data(), size) : 0) != size) {
        JsonParseResult r;
        r.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return r;
    }
    return parse_padded(bytes.data(), bytes.size());
}

}  // namespace

const JsonObject& JsonObjectText::object() const {
    std::call_once(once, [this] {
        Json value = convert_object_text(*this);
        converted = value.object();
        converted_flag.store(true, std::memory_order_release);
    });
    return converted;
}

Json Json::parse_kept_text(const Json& value) {
    const JsonObjectText* kept = value.object_text();
    if (!kept || !kept->unread()) return value;
    return convert_object_text(*kept);
}

JsonParseResult parse_json(const QByteArray& text) {
    simdjson::padded_string padded(text.constData(), size_t(text.size()));
    return parse_padded(padded.data(), padded.size());
}

JsonParseResult read_json_file(const QString& path, JsonRead how) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        JsonParseResult r;
        r.error = file.exists() ? file.errorString() : QStringLiteral("No such file: %1").arg(path);
        return r;
    }
    if (how != JsonRead::Whole) return read_keeping_text(file, path, how);
    const qint64 size = file.size();
    // Nothing outlives this read, so the file is mapped when the padding fits; otherwise copied.
    if (const char* mapped = map_with_padding(file)) {
        JsonParseResult r = parse_padded(mapped, size_t(size));
        file.unmap(reinterpret_cast<uchar*>(const_cast<char*>(mapped)));
        return r;
    }
    simdjson::padded_string text(size_t(size > 0 ? size : 0));
    qint64 read = size > 0 ? file.read(text.data(), size) : 0;
    if (read != size) {
        JsonParseResult r;
        r.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return r;
    }
    return parse_padded(text.data(), text.size());
}

struct JsonStreamWriter::Writer : JsonTextWriter {
    using JsonTextWriter::JsonTextWriter;
};

JsonStreamWriter::JsonStreamWriter(JsonAscii ascii, bool pretty, JsonByteSink sink)
    : sink_(std::move(sink)), writer_(std::make_unique<Writer>(ascii, pretty, sink_)) {}
JsonStreamWriter::~JsonStreamWriter() = default;
void JsonStreamWriter::raw(const char* data, size_t size) { writer_->raw(data, size); }
void JsonStreamWriter::value(const Json& value, int depth) { writer_->value(value, depth); }
bool JsonStreamWriter::finish() { return writer_->finish(); }
bool JsonStreamWriter::ok() const { return writer_->ok(); }

namespace {

// Appends the UTF-8 text (valid, as the parser checked it) quoted and escaped
// as JsonTextWriter writes it with non-ASCII kept.
// True when one of the eight bytes of `w` needs an escape: below 0x20, '"' or '\\'.
inline bool word_needs_escape(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto has_zero = [](uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    return ((w - ones * 0x20) & ~w & highs) != 0 || has_zero(w ^ (ones * '"')) || has_zero(w ^ (ones * '\\'));
}

void append_quoted_utf8(std::string_view text, std::string& out) {
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        // The run up to the next byte that needs an escape, eight bytes at a time where none does.
        const char* run = p;
        while (p < end) {
            uint64_t word;
            if (end - p >= 8 && (std::memcpy(&word, p, 8), !word_needs_escape(word))) {
                p += 8;
                continue;
            }
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x80 && !plain_ascii(c)) break;
            ++p;
        }
        out.append(run, size_t(p - run));
        if (p < end) append_escaped_ascii(out, static_cast<unsigned char>(*p++));
    }
    out.push_back('"');
}

void append_newline(int depth, std::string& out) {
    out.push_back('\n');
    out.append(size_t(depth) * 2, ' ');
}

// Appends the text JsonTextWriter writes (indented at `depth`, non-ASCII kept)
// for the value DomConverter makes of `element`, straight from the parsed
// element: no converted value to make and throw away.
void append_laid_out(simdjson::dom::element element, int depth, std::string& out) {
    using simdjson::dom::element_type;
    switch (element.type()) {
    case element_type::ARRAY: {
        simdjson::dom::array items = element.get_array().value_unsafe();
        if (items.begin() == items.end()) {
            out.append("[]", 2);
            break;
        }
        out.push_back('[');
        bool first = true;
        for (simdjson::dom::element item : items) {
            if (!first) out.push_back(',');
            first = false;
            append_newline(depth + 1, out);
            append_laid_out(item, depth + 1, out);
        }
        append_newline(depth, out);
        out.push_back(']');
        break;
    }
    case element_type::OBJECT: {
        simdjson::dom::object members = element.get_object().value_unsafe();
        if (members.begin() == members.end()) {
            out.append("{}", 2);
            break;
        }
        out.push_back('{');
        bool first = true;
        for (simdjson::dom::key_value_pair member : members) {
            if (!first) out.push_back(',');
            first = false;
            append_newline(depth + 1, out);
            append_quoted_utf8(member.key, out);
            out.append(": ", 2);
            append_laid_out(member.value, depth + 1, out);
        }
        append_newline(depth, out);
        out.push_back('}');
        break;
    }
    case element_type::INT64: out.append(std::to_string(element.get_int64().value_unsafe())); break;
    case element_type::UINT64:
    case element_type::DOUBLE: {
        const double d = element.type() == element_type::UINT64 ? double(element.get_uint64().value_unsafe())
                                                               : element.get_double().value_unsafe();
        char buffer[32];
        out.append(buffer, size_t(write_double(d, buffer) - buffer));
        break;
    }
    case element_type::STRING: append_quoted_utf8(element.get_string().value_unsafe(), out); break;
    case element_type::BOOL: element.get_bool().value_unsafe() ? out.append("true", 4) : out.append("false", 5); break;
    case element_type::NULL_VALUE: out.append("null", 4); break;
    }
}

// Reads rows one after another on one thread, its buffers and key table reused.
class RowReader {
public:
    // parse_record_packing_text() of `data`, which SIMDJSON_PADDING readable bytes follow.
    JsonParseResult read(const char* data, size_t size);

private:
    simdjson::dom::parser parser;
    DomConverter converter;
    std::string text;
};

JsonParseResult RowReader::read(const char* data, size_t size) {
    simdjson::dom::element element;
    if (parser.parse(data, size, false).get(element) != simdjson::SUCCESS ||
        element.type() != simdjson::dom::element_type::OBJECT)
        return parse_padded(data, size);  // its error, repairs or value as parse_json gives them
    JsonObject object;
    simdjson::dom::object members = element.get_object().value_unsafe();
    object.reserve(members.size());
    size_t position = 0;
    for (simdjson::dom::key_value_pair member : members) {
        Json value;
        bool kept_packed = false;
        if (member.value.type() == simdjson::dom::element_type::OBJECT &&
            member.value.get_object().value_unsafe().size() >= LAYOUT_FROM) {
            // Its text as this program writes it in a list at depth 2, packed.
            text.clear();
            append_laid_out(member.value, 2, text);
            auto kept = std::make_shared<JsonObjectText>();
            if (pack_text(text.data(), text.size(), *kept)) {
                kept->length = text.size();
                kept->depth = 2;
                kept->size = int(member.value.get_object().value_unsafe().size());
                kept->ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
                value = Json::from_object_text(std::move(kept));
                kept_packed = true;
            }
        }
        if (!kept_packed) value = converter.convert(member.value);
        object.append_unchecked(converter.key_text(member.key, position++), std::move(value));
    }
    JsonParseResult r;
    r.ok = true;
    r.value = Json(std::move(object));
    return r;
}

}  // namespace

JsonParseResult parse_record_packing_text(const char* data, size_t size) {
    thread_local RowReader reader;
    simdjson::padded_string padded(data, size);
    return reader.read(padded.data(), size);
}

void RecordTexts::add(const char* data, size_t size) {
    starts_.push_back(bytes_.size());
    lengths_.push_back(size);
    bytes_.append(data, size);
    bytes_.append(simdjson::SIMDJSON_PADDING, '\0');
}

void RecordTexts::clear() {
    bytes_.clear();
    starts_.clear();
    lengths_.clear();
}

RecordTextsReading::RecordTextsReading(const RecordTexts& texts) : texts_(texts), results_(texts.size()) {
    const unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    const size_t records_in_parallel_from = 256;  // fewer: starting threads would cost more
    if (texts.size() < records_in_parallel_from || threads < 2) return;
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { read_runs(); });
}

RecordTextsReading::~RecordTextsReading() {
    next_ = texts_.size();  // what is left is not read
    for (std::thread& worker : workers_) worker.join();
}

// Takes runs of records in turn as it comes free, so a run of long records holds no thread up.
void RecordTextsReading::read_runs() {
    const size_t run = 16;
    RowReader reader;
    for (;;) {
        const size_t from = next_.fetch_add(run);
        if (from >= texts_.size()) return;
        for (size_t i = from; i < std::min(texts_.size(), from + run); ++i)
            results_[i] = reader.read(texts_.data(i), texts_.length(i));
    }
}

std::vector<JsonParseResult> RecordTextsReading::take() {
    read_runs();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    return std::move(results_);
}

std::vector<JsonParseResult> parse_records_packing_text(const RecordTexts& texts) { return RecordTextsReading(texts).take(); }

bool write_json_to(const Json& value, JsonAscii ascii, bool pretty, const JsonByteSink& sink, int depth) {
    JsonTextWriter writer(ascii, pretty, sink);
    writer.value(value, depth);
    return writer.finish();
}

QByteArray write_json(const Json& value, JsonAscii ascii, bool pretty) {
    QByteArray out;
    write_json_to(value, ascii, pretty, [&out](const char* data, size_t size) {
        out.append(data, int(size));
        return true;
    });
    return out;
}
