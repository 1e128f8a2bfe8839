// What a driver command prints: an ordered list of keyed values and of
// records, printed either as "key: value" lines or as one JSON object.
//
// Plain form, one line each, in the order they were added:
//   faces.before: 96966
//   time.import: 0.041235
//   node: depth=1 kind=mesh id=4 name="horse"
//   message: ply Importer error: line 12: ...
// JSON form: scalars as members in order, then each record list as an array
// under its plural name ("nodes": [{...}], "messages": ["..."]).
//
// Texts are printed as UTF-8; bytes that are not valid UTF-8 (names read
// from a file) become U+FFFD, and line breaks and other control characters
// are escaped, so one value always stays on one line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct ReportValue {
    enum class Kind { Text, Count, Seconds, Real };
    Kind kind = Kind::Text;
    std::string text;
    std::uint64_t count = 0;
    double real = 0.0;

    static ReportValue ofText(std::string t)
    {
        ReportValue v;
        v.text = std::move(t);
        return v;
    }
    static ReportValue ofCount(std::uint64_t n)
    {
        ReportValue v;
        v.kind = Kind::Count;
        v.count = n;
        return v;
    }
    static ReportValue ofSeconds(double s)
    {
        ReportValue v;
        v.kind = Kind::Seconds;
        v.real = s;
        return v;
    }
    static ReportValue ofReal(double r)
    {
        ReportValue v;
        v.kind = Kind::Real;
        v.real = r;
        return v;
    }
};

// text as a plain value prints it: U+FFFD for bytes that are not UTF-8,
// control characters escaped ("\n", "\u001b"), so that what a file or a
// name holds never reaches the terminal as a line break or a command.
std::string plainText(const std::string& text);

class Report {
public:
    using Fields = std::vector<std::pair<std::string, ReportValue>>;

    void setText(const std::string& key, std::string text) { addScalar(key, ReportValue::ofText(std::move(text))); }
    void setCount(const std::string& key, std::uint64_t n) { addScalar(key, ReportValue::ofCount(n)); }
    void setSeconds(const std::string& key, double s) { addScalar(key, ReportValue::ofSeconds(s)); }
    void setReal(const std::string& key, double r) { addScalar(key, ReportValue::ofReal(r)); }
    void setYesNo(const std::string& key, bool yes) { setText(key, yes ? "yes" : "no"); }

    // A record of list `key` (JSON array `plural`) with named fields.
    void addRecord(const std::string& key, const std::string& plural, Fields fields);
    // A bare text in list "message" (JSON "messages").
    void addMessage(std::string text);

    // The value of a scalar added earlier, or null.
    const ReportValue* find(const std::string& key) const;

    void print(std::FILE* out, bool json) const;

private:
    struct Item {
        std::string key;
        std::string plural;  // empty for scalars
        bool bare = false;   // a record that is one text (messages)
        Fields fields;       // a scalar has one field with an empty name
    };

    void addScalar(const std::string& key, ReportValue value);
    void printPlain(std::FILE* out) const;
    void printJson(std::FILE* out) const;

    std::vector<Item> items_;
};
