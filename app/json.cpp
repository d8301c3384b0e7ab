/*
 * Holds JSON values and converts them to and from text with RapidJSON. Parsing feeds a handler
 * that builds nested values on a stack; writing walks a value recursively into a compact or
 * indented writer. Arrays and objects sit behind shared pointers and are cloned before a change
 * when another value shares them. Objects keep their members in insertion order and are searched
 * from the front. Reading a missing key or a wrong type gives a fallback or a static empty value,
 * not an error.
 */
#include "json.h"

#include <QFile>
#include <QStringList>
#include <cmath>

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

JsonObject::JsonObject(std::initializer_list<Member> members) : members_(members) {}

bool JsonObject::contains(const QString& key) const { return find(key) != nullptr; }

const Json* JsonObject::find(const QString& key) const {
    for (const auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

Json* JsonObject::find(const QString& key) {
    for (auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

// The reference for a missing key is to one shared null, so it stays valid and lookups can be
// chained.
const Json& JsonObject::value(const QString& key) const {
    const Json* v = find(key);
    return v ? *v : Json::null_value();
}

// Replacing a value keeps the member's place; a new key goes to the end.
void JsonObject::set(const QString& key, Json value) {
    if (Json* v = find(key)) *v = std::move(value);
    else members_.emplace_back(key, std::move(value));
}

// Inserts a null for a missing key, so even a read through this operator can add a member.
Json& JsonObject::operator[](const QString& key) {
    if (Json* v = find(key)) return *v;
    members_.emplace_back(key, Json());
    return members_.back().second;
}

bool JsonObject::remove(const QString& key) {
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it->first == key) { members_.erase(it); return true; }
    }
    return false;
}

QStringList JsonObject::keys() const {
    QStringList out;
    for (const auto& m : members_) out << m.first;
    return out;
}

// Skips the search for an existing key, which keeps building a large object linear. If a key is
// repeated both members stay, and find returns the first.
void JsonObject::append_unchecked(QString key, Json value) {
    members_.emplace_back(std::move(key), std::move(value));
}

// Order counts: the same members in another order compare unequal.
bool JsonObject::operator==(const JsonObject& other) const { return members_ == other.members_; }

Json::Json(JsonArray a) : type_(Type::Array), array_(std::make_shared<JsonArray>(std::move(a))) {}
Json::Json(JsonObject o) : type_(Type::Object), object_(std::make_shared<JsonObject>(std::move(o))) {}

const Json& Json::null_value() {
    static const Json null_json;
    return null_json;
}

// A double is cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Booleans and numeric strings are
// not converted; they give the fallback.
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

// Emptiness and zero count as false, but the string "0" is true because it is not empty.
bool Json::truthy() const {
    switch (type_) {
    case Type::Null: return false;
    case Type::Bool: return bool_;
    case Type::Int: return int_ != 0;
    case Type::Double: return double_ != 0.0;
    case Type::String: return !string_.isEmpty();
    case Type::Array: return !array_->empty();
    case Type::Object: return !object_->empty();
    }
    return false;
}

// A string comes back bare, without quotes or escapes, and null as empty text. Other values appear
// as compact JSON, such as [1,"a"].
QString Json::display_text() const {
    switch (type_) {
    case Type::Null: return QString();
    case Type::String: return string_;
    default: return QString::fromUtf8(write_json(*this, JsonAscii::Keep, false));
    }
}

// Function-level statics, so array() and object() can return references that outlive the call.
static const JsonArray& empty_array() { static const JsonArray a; return a; }
static const JsonObject& empty_object() { static const JsonObject o; return o; }

const JsonArray& Json::array() const { return type_ == Type::Array ? *array_ : empty_array(); }
const JsonObject& Json::object() const { return type_ == Type::Object ? *object_ : empty_object(); }

// Gives an array that this value alone holds. Another type is replaced by an empty array and its
// old content is lost; a shared array is copied first, so the other holders do not see the change.
JsonArray& Json::array_mut() {
    if (type_ != Type::Array) *this = Json(JsonArray());
    else if (array_.use_count() > 1) array_ = std::make_shared<JsonArray>(*array_);
    return *array_;
}

JsonObject& Json::object_mut() {
    // Follows array_mut. The copy is one level deep: containers inside stay shared until they are
    // changed themselves.
    if (type_ != Type::Object) *this = Json(JsonObject());
    else if (object_.use_count() > 1) object_ = std::make_shared<JsonObject>(*object_);
    return *object_;
}

// Yields null for a non-object as well as a missing key, so v["a"]["b"] needs no check in between.
const Json& Json::operator[](const QString& key) const { return object().value(key); }

void Json::set(const QString& key, Json value) { object_mut().set(key, std::move(value)); }

bool Json::operator==(const Json& other) const {
    // Numbers compare by value across the two types, so Int 1 equals Double 1.0. Two Ints are
    // compared as integers, as a double cannot hold all 64-bit values exactly.
    if (is_number() && other.is_number()) {
        if (type_ == Type::Int && other.type_ == Type::Int) return int_ == other.int_;
        return to_double() == other.to_double();
    }
    if (type_ != other.type_) return false;
    switch (type_) {
    case Type::Null: return true;
    case Type::Bool: return bool_ == other.bool_;
    case Type::String: return string_ == other.string_;
    // Values sharing one array are equal without a walk through the elements.
    case Type::Array: return array_ == other.array_ || *array_ == *other.array_;
    case Type::Object: return object_ == other.object_ || *object_ == *other.object_;
    default: return false;
    }
}

namespace {

// SAX handler that builds Json values on a stack.
struct JsonBuilder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonBuilder> {
    // pending_key is the key under which the finished container goes into its parent.
    struct Frame { Json value; QString pending_key; };
    std::vector<Frame> stack;
    Json root;
    QString key;

    // Stores a finished value in the innermost open container, or as the root when none is open.
    // In an object it uses up the key read just before.
    void put(Json v) {
        if (stack.empty()) { root = std::move(v); return; }
        Frame& top = stack.back();
        if (top.value.is_array()) top.value.array_mut().push_back(std::move(v));
        else top.value.object_mut().append_unchecked(std::move(key), std::move(v));
    }
    bool Null() { put(Json()); return true; }
    bool Bool(bool b) { put(Json(b)); return true; }
    bool Int(int i) { put(Json(qint64(i))); return true; }
    bool Uint(unsigned u) { put(Json(qint64(u))); return true; }
    bool Int64(int64_t i) { put(Json(qint64(i))); return true; }
    bool Uint64(uint64_t u) { put(Json(double(u))); return true; }
    bool Double(double d) { put(Json(d)); return true; }
    bool String(const char* s, rapidjson::SizeType n, bool) { put(Json(QString::fromUtf8(s, int(n)))); return true; }
    bool Key(const char* s, rapidjson::SizeType n, bool) { key = QString::fromUtf8(s, int(n)); return true; }
    // The current key is set aside because inner members overwrite it. In {"a":{"b":1}} the inner
    // frame keeps "a" while "b" is read.
    bool StartObject() { stack.push_back({Json(JsonObject()), std::move(key)}); return true; }
    bool EndObject(rapidjson::SizeType) { return end_container(); }
    bool StartArray() { stack.push_back({Json(JsonArray()), std::move(key)}); return true; }
    bool EndArray(rapidjson::SizeType) { return end_container(); }
    bool end_container() {
        // The frame is popped before put, so that the parent is on top and receives the container
        // under its restored key.
        Frame f = std::move(stack.back());
        stack.pop_back();
        key = std::move(f.pending_key);
        put(std::move(f.value));
        return true;
    }
};

template <typename Writer>
void write_value(Writer& w, const Json& v) {
    switch (v.type()) {
    case Json::Type::Null: w.Null(); break;
    case Json::Type::Bool: w.Bool(v.to_bool()); break;
    case Json::Type::Int: w.Int64(v.to_int()); break;
    case Json::Type::Double: {
        double d = v.to_double();
        // JSON has no notation for NaN or infinity, so null is written. The parser does accept
        // them, which means such a value does not survive a round trip.
        if (std::isfinite(d)) w.Double(d);
        else w.Null();
        break;
    }
    case Json::Type::String: {
        QByteArray utf8 = v.string_ref().toUtf8();
        // The length is passed along, so a string with an embedded zero character is written
        // whole.
        w.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
        break;
    }
    case Json::Type::Array:
        w.StartArray();
        for (const Json& item : v.array()) write_value(w, item);
        w.EndArray();
        break;
    case Json::Type::Object:
        w.StartObject();
        for (const auto& m : v.object()) {
            QByteArray k = m.first.toUtf8();
            w.Key(k.constData(), rapidjson::SizeType(k.size()));
            write_value(w, m.second);
        }
        w.EndObject();
        break;
    }
}

template <typename Encoding>
QByteArray write_with(const Json& value, bool pretty) {
    rapidjson::GenericStringBuffer<Encoding> buffer;
    if (pretty) {
        rapidjson::PrettyWriter<rapidjson::GenericStringBuffer<Encoding>, rapidjson::UTF8<>, Encoding> w(buffer);
        w.SetIndent(' ', 2);
        w.SetFormatOptions(rapidjson::kFormatDefault);
        write_value(w, value);
    } else {
        rapidjson::Writer<rapidjson::GenericStringBuffer<Encoding>, rapidjson::UTF8<>, Encoding> w(buffer);
        write_value(w, value);
    }
    return QByteArray(reinterpret_cast<const char*>(buffer.GetString()), int(buffer.GetSize()));
}

}  // namespace

JsonParseResult parse_json(const QByteArray& text) {
    JsonParseResult result;
    JsonBuilder builder;
    rapidjson::Reader reader;
    QByteArray copy = text;  // the reader needs a terminated buffer
    rapidjson::StringStream stream(copy.constData());
    // Full precision rounds decimals to the nearest double. Text left over after the first value
    // is an error.
    rapidjson::ParseResult ok = reader.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNanAndInfFlag>(stream, builder);
    if (!ok) {
        result.error = QStringLiteral("%1 (at offset %2)")
                           .arg(QString::fromUtf8(rapidjson::GetParseError_En(ok.Code())))
                           .arg(ok.Offset());
        return result;
    }
    result.ok = true;
    // Moved out after success alone; a failed parse returns the error and offset without the
    // partly built value.
    result.value = std::move(builder.root);
    return result;
}

JsonParseResult read_json_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        JsonParseResult r;
        // A missing file gets a message with its path; other failures carry Qt's own text.
        r.error = file.exists() ? file.errorString() : QStringLiteral("No such file: %1").arg(path);
        return r;
    }
    return parse_json(file.readAll());
}

QByteArray write_json(const Json& value, JsonAscii ascii, bool pretty) {
    if (ascii == JsonAscii::Escape) return write_with<rapidjson::ASCII<>>(value, pretty);
    return write_with<rapidjson::UTF8<>>(value, pretty);
}
