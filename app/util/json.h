#pragma once
// Ordered JSON values for the stored files. Objects keep their members in file
// order (several behaviours depend on it); arrays and objects are shared
// copy-on-write, so copying a claim list is cheap and mutation detaches.
// A large object (a claim's data map of some 225 entries) finds its members
// through a key table built on its first look-up and shared by every object
// with the same keys in the same order, so a look-up does not walk the members.
// A store file can be read keeping each record's large nested objects (a claim's
// data map) as their file text until first read (JsonRead::KeepLargeObjectsAsText);
// such an object reads back exactly as a converted one and is written back from
// its text while unchanged.

#include <QString>
#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class Json;
struct JsonKeyLayout;
struct JsonObjectText;

class JsonObject {
public:
    using Member = std::pair<QString, Json>;
    using iterator = std::vector<Member>::iterator;
    using const_iterator = std::vector<Member>::const_iterator;

    JsonObject() = default;
    JsonObject(std::initializer_list<Member> members);
    JsonObject(const JsonObject& other);
    JsonObject(JsonObject&& other) noexcept;
    JsonObject& operator=(const JsonObject& other);
    JsonObject& operator=(JsonObject&& other) noexcept;
    ~JsonObject();

    bool contains(const QString& key) const;
    // The member's value, or a null Json when absent.
    const Json& value(const QString& key) const;
    // Pointer to the member's value, nullptr when absent.
    const Json* find(const QString& key) const;
    Json* find(const QString& key);
    // Replaces the value in place when the key exists, else appends.
    void set(const QString& key, Json value);
    // Value for the key, appending a null member when absent.
    Json& operator[](const QString& key);
    bool remove(const QString& key);
    int size() const { return int(members_.size()); }
    bool empty() const { return members_.empty(); }
    QStringList keys() const;

    // Mutable iteration may change keys, so it drops the key table.
    iterator begin() { forget_layout(); return members_.begin(); }
    iterator end() { forget_layout(); return members_.end(); }
    const_iterator begin() const { return members_.begin(); }
    const_iterator end() const { return members_.end(); }
    void reserve(size_t n) { members_.reserve(n); }
    void append_unchecked(QString key, Json value);

    bool operator==(const JsonObject& other) const;
    bool operator!=(const JsonObject& other) const { return !(*this == other); }

private:
    // Position of the member under `key`, or -1.
    int position_of(const QString& key) const;
    const JsonKeyLayout* layout() const;
    void forget_layout();

    std::vector<Member> members_;
    // The shared key table, made on the first look-up of a large object and
    // dropped whenever the keys change; read and set atomically because
    // several threads may read one stored object.
    mutable std::shared_ptr<const JsonKeyLayout> layout_;
};

using JsonArray = std::vector<Json>;

class Json {
public:
    enum class Type { Null, Bool, Int, Double, String, Array, Object };

    Json() : int_(0) {}
    Json(std::nullptr_t) : int_(0) {}
    Json(bool b) : type_(Type::Bool), int_(0) { bool_ = b; }
    Json(int i) : type_(Type::Int), int_(i) {}
    Json(qint64 i) : type_(Type::Int), int_(i) {}
    Json(double d) : type_(Type::Double), double_(d) {}
    Json(const QString& s) : type_(Type::String), int_(0), string_(s) {}
    Json(QString&& s) : type_(Type::String), int_(0), string_(std::move(s)) {}
    Json(const char* s) : type_(Type::String), int_(0), string_(QString::fromUtf8(s)) {}
    Json(JsonArray a);
    Json(JsonObject o);

    Type type() const { return type_; }
    bool is_null() const { return type_ == Type::Null; }
    bool is_bool() const { return type_ == Type::Bool; }
    bool is_number() const { return type_ == Type::Int || type_ == Type::Double; }
    bool is_int() const { return type_ == Type::Int; }
    bool is_string() const { return type_ == Type::String; }
    bool is_array() const { return type_ == Type::Array; }
    bool is_object() const { return type_ == Type::Object; }

    bool to_bool(bool fallback = false) const { return type_ == Type::Bool ? bool_ : fallback; }
    qint64 to_int(qint64 fallback = 0) const;
    double to_double(double fallback = 0.0) const;
    // The text of a string value; empty for other types.
    QString to_string() const { return type_ == Type::String ? string_ : QString(); }
    const QString& string_ref() const;
    // Python-like truthiness: null, false, 0, "" and empty containers are false.
    bool truthy() const;
    // Text form for display: strings as they are, numbers and booleans as JSON writes them.
    QString display_text() const;

    const JsonArray& array() const;
    JsonArray& array_mut();
    const JsonObject& object() const;
    JsonObject& object_mut();

    // Object member access on an object value (null when this is not an object).
    const Json& operator[](const QString& key) const;
    const Json& operator[](const char* key) const { return (*this)[QString::fromLatin1(key)]; }
    bool contains(const QString& key) const { return is_object() && object().contains(key); }
    void set(const QString& key, Json value);

    bool operator==(const Json& other) const;
    bool operator!=(const Json& other) const { return !(*this == other); }

    static const Json& null_value();

    // True for an object read from a file whose members have not been converted
    // yet (they are on the first call of object(), from any thread).
    bool is_unread_text() const;
    // The file text of an object read as text and not changed since (converting it
    // does not change it), with the nesting depth and whether it is all ASCII;
    // nullopt for any other value.
    struct KeptText {
        const char* data;
        size_t size;
        int depth;
        bool ascii;
        std::shared_ptr<const std::string> unpacked;  // holds `data` for text kept packed
    };
    std::optional<KeptText> kept_text() const;
    // An object of kept text converted afresh for one use, leaving `value` unread
    // (a claim's data read by an index); any other value as it is.
    static Json parse_kept_text(const Json& value);
    // Wraps the kept text of an object (used by the reader).
    static Json from_object_text(std::shared_ptr<JsonObjectText> text);

private:
    const JsonObjectText* object_text() const;
    // Compact layout: one scalar slot, one string, one shared container (array or
    // object, or the kept text of an object when `text_` is set).
    Type type_ = Type::Null;
    bool text_ = false;
    union {
        bool bool_;
        qint64 int_;
        double double_;
    };
    QString string_;
    std::shared_ptr<void> container_;
};

struct JsonParseResult {
    bool ok = false;
    Json value;
    QString error;   // empty when ok
    // What had to be repaired to read the text (bytes that are not UTF-8, numbers
    // too large for a double); empty when the text was read as it is.
    QString repairs;
};

enum class JsonAscii { Keep, Escape };

// Parses UTF-8 JSON text. A leading byte-order mark is skipped. Text that is
// valid JSON but for stray bytes that are not UTF-8 or numbers beyond the range
// of a double is read with repairs (see JsonParseResult::repairs): each stray
// byte is taken as the Windows-1252 character it stands for, and such a number is
// kept as a string of its digits, so nothing of the file is lost.
JsonParseResult parse_json(const QByteArray& text);
// How much of a file is converted when it is read.
enum class JsonRead {
    Whole,
    // A list written by this program (or in its layout): in each record, nested
    // objects of 16 members or more are kept as their text until first read.
    // Anything else in the file is converted as with Whole, and so is a file in
    // another layout; the values read back the same either way.
    // Kept texts must outlive the file's replacement, so each is copied out of
    // the file and packed (LZ4) as the file is read piece by piece.
    KeepLargeObjectsAsText,
    // The same with the kept texts read from the file mapped into memory: no copy
    // to make, for a short command. A file replaced by renaming stays mapped as it
    // was; one rewritten in place by another program while mapped would change
    // the kept texts under the reader (or cut them short).
    KeepLargeObjectsAsMappedText,
};

// Parses one record (a database row's JSON) keeping each nested object of 16
// members or more as its text in this program's layout, packed (LZ4), as a claim
// read from a store file keeps its data map: converted on first read, and a large
// practice held in memory takes about a quarter of its text. Reads as parse_json.
JsonParseResult parse_record_packing_text(const char* data, size_t size);
// Texts of database rows gathered to be read together, each copied in (with
// the padding the parser reads past a text's end).
class RecordTexts {
public:
    void add(const char* data, size_t size);
    size_t size() const { return starts_.size(); }
    size_t bytes() const { return bytes_.size(); }
    const char* data(size_t i) const { return bytes_.data() + starts_[i]; }
    size_t length(size_t i) const { return lengths_[i]; }
    void clear();  // keeps the memory for the next batch

private:
    std::string bytes_;
    std::vector<size_t> starts_, lengths_;
};
// Each text read as parse_record_packing_text() reads it, on several threads for
// many texts; the results in the texts' order.
std::vector<JsonParseResult> parse_records_packing_text(const RecordTexts& texts);
// The same begun on up to eight threads as it is made (none for a few texts),
// while the thread that made it goes on with other work (fetching the next
// rows); take() reads what is left on that thread too and returns the results.
// `texts` must stay unchanged until then.
class RecordTextsReading {
public:
    explicit RecordTextsReading(const RecordTexts& texts);
    ~RecordTextsReading();
    RecordTextsReading(const RecordTextsReading&) = delete;
    RecordTextsReading& operator=(const RecordTextsReading&) = delete;
    std::vector<JsonParseResult> take();  // once

private:
    void read_runs();
    const RecordTexts& texts_;
    std::vector<JsonParseResult> results_;
    std::atomic<size_t> next_{0};
    std::vector<std::thread> workers_;
};
// Reads and parses a file; error says why it failed ("No such file" when missing).
JsonParseResult read_json_file(const QString& path, JsonRead how = JsonRead::Whole);
// Receives written JSON text piece by piece; returns false to stop writing.
using JsonByteSink = std::function<bool(const char* data, size_t size)>;

// Writes JSON indented by two spaces; non-ASCII kept or escaped as \uXXXX.
QByteArray write_json(const Json& value, JsonAscii ascii = JsonAscii::Keep, bool pretty = true);
// The same text handed to `sink` in pieces; false when the sink refused a piece.
// `depth` is the nesting the value is written at (its inner lines indented to match),
// so a long list can be written one item at a time inside a larger document.
bool write_json_to(const Json& value, JsonAscii ascii, bool pretty, const JsonByteSink& sink, int depth = 0);

// Writes many values and plain text into one stream with one buffer, the
// encoded keys shared between them: a long list written item by item. The
// sink sees the text in pieces of up to 1 MB; finish() hands over the rest and
// says whether the sink took every piece.
class JsonStreamWriter {
public:
    JsonStreamWriter(JsonAscii ascii, bool pretty, JsonByteSink sink);
    ~JsonStreamWriter();
    JsonStreamWriter(const JsonStreamWriter&) = delete;
    JsonStreamWriter& operator=(const JsonStreamWriter&) = delete;
    void raw(const char* data, size_t size);
    void value(const Json& value, int depth);
    bool finish();
    // False once the sink refused a piece (the rest is then dropped).
    bool ok() const;

private:
    struct Writer;
    JsonByteSink sink_;
    std::unique_ptr<Writer> writer_;
};

#include <QMetaType>
// Claims and patients travel in Qt signals as Json values.
Q_DECLARE_METATYPE(Json)
