/*
 * Converts mode-8 levels between a line-based text form and formats::Wld. parse_wld_text splits
 * each line into words and parse_line dispatches on the first word, with Fields walking the rest
 * as positional numbers followed by key-value pairs and flag words. Points, regions and walls are
 * appended in file order, so list positions are the indexes other records use. The finished level
 * must pass check_wld before it replaces *out. wld_text writes the records back, emitting only
 * fields that differ from their defaults and turning type bits into flag words, so its output
 * parses to the same level.
 */
#include "tools/wldtext.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

namespace kemdx::tools {

namespace {

using formats::Wld;

// Words of a line: a quoted text is one word (quotes kept), '#' outside quotes ends the line.
bool split(const std::string& line, std::vector<std::string>* words, std::string* why) {
    words->clear();
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // A quoted word runs to the very next quote with no escapes, so '#' and spaces inside
            // it are kept.
            std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                *why = "unclosed quote";
                return false;
            }
            words->push_back(line.substr(i, end + 1 - i));
            i = end + 1;
        } else {
            // A plain word also stops at a quote, so ab"c d" splits into ab and "c d".
            std::size_t end = line.find_first_of(" \t\r#\"", i);
            if (end == std::string::npos) end = line.size();
            words->push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

// Decimal or 0x hex, optionally negative, within lo..hi.
bool number(const std::string& s, long long lo, long long hi, long long* v) {
    if (s.empty()) return false;
    std::size_t at = s[0] == '-' ? 1 : 0;
    int base = s.compare(at, 2, "0x") == 0 || s.compare(at, 2, "0X") == 0 ? 16 : 10;
    // For "-0x10", at is 1, base is 16 and digits is 3, so strtoll reads "10" as 16 and the sign
    // then gives -16.
    std::size_t digits = at + (base == 16 ? 2 : 0);
    // A bare "-", "0x" or "-0x" has no digits left and fails.
    if (digits >= s.size()) return false;
    errno = 0;
    char* end = nullptr;
    long long r = std::strtoll(s.c_str() + digits, &end, base);
    // Rejecting a sign after the prefix stops "--5" or "0x-5"; errno catches values beyond long
    // long.
    if (errno != 0 || *end != '\0' || s[digits] == '-' || s[digits] == '+') return false;
    r = at ? -r : r;
    // The range check runs after negation, so the bounds apply to the signed value.
    if (r < lo || r > hi) return false;
    *v = r;
    return true;
}

// Reads the fields of one record: positional ones first, then named ones.
class Fields {
public:
    Fields(const std::vector<std::string>& w, std::string* why) : w_(w), why_(why) {}
    // The next positional word as a number.
    template <class T>
    bool next(T* out, const char* what) {
        long long v;
        // Limits come from the target type, so an int16 field rejects 40000 instead of wrapping.
        if (at_ >= w_.size() || !number(w_[at_], lo<T>(), hi<T>(), &v)) return fail(std::string("expected ") + what);
        at_++;
        *out = static_cast<T>(v);
        return true;
    }
    bool word(const char* expected) {
        if (at_ >= w_.size() || w_[at_] != expected) return fail(std::string("expected ") + expected);
        at_++;
        return true;
    }
    bool done() const { return at_ >= w_.size(); }
    // Valid only when done() is false; every caller checks that first.
    const std::string& peek() const { return w_[at_]; }
    void skip() { at_++; }
    bool fail(const std::string& text) {
        *why_ = text;
        return false;
    }

private:
    template <class T>
    static long long lo() {
        return std::numeric_limits<T>::min();
    }
    template <class T>
    static long long hi() {
        return std::numeric_limits<T>::max();
    }
    const std::vector<std::string>& w_;
    std::string* why_;
    // Starts at 1 because word 0 is the record kind, already matched by parse_line.
    std::size_t at_ = 1;
};

struct Bit {
    const char* word;
    std::int32_t bit;
};
constexpr Bit wall_bits[] = {{"two-sided", formats::wld_two_sided},
                             {"blocks", formats::wld_blocks},
                             {"no-search", formats::wld_no_search},
                             {"see-through", formats::wld_see_through}};
constexpr std::int32_t region_anchored = 2;

template <class T>
bool named(Fields& f, const std::string& key, const char* name, T* out, bool* hit) {
    // A no-op once a key has matched or when this key differs, so a chain of named calls in one ||
    // expression lets at most one take effect.
    if (*hit || key != name) return true;
    *hit = true;
    // Consumes the key, then reads the word after it as the value; a key given twice keeps its
    // last value.
    f.skip();
    return f.next(out, name);
}

bool parse_line(const std::vector<std::string>& w, Wld* lv, std::string* why) {
    Fields f(w, why);
    const std::string& kind = w[0];
    if (kind == "name") {
        // split keeps the quotes, so a quoted word has at least two characters and substr strips
        // one from each end.
        if (w.size() != 2 || w[1].size() < 2 || w[1][0] != '"') return f.fail("expected name \"TEXT\"");
        lv->general.name = w[1].substr(1, w[1].size() - 2);
        if (lv->general.name.size() > formats::wld_name_chars) return f.fail("name longer than 23 characters");
        return true;
    }
    // Each one-value record must end after its value: "sky 5 6" fails with extra words.
    if (kind == "sky") return f.next(&lv->general.sky, "a graphic code") && (f.done() || f.fail("extra words"));
    if (kind == "angle") return f.next(&lv->general.angle, "degrees") && (f.done() || f.fail("extra words"));
    if (kind == "lengths") {
        for (auto& l : lv->general.length)
            if (!f.next(&l, "three lengths")) return false;
        return f.done() || f.fail("extra words");
    }
    if (kind == "flag") {
        formats::WldFlag g;
        if (!f.next(&g.x, "X") || !f.next(&g.y, "Y") || !f.next(&g.number, "a flag number")) return false;
        lv->flags.push_back(g);
        return f.done() || f.fail("extra words");
    }
    if (kind == "point") {
        formats::WldPoint p;
        if (!f.next(&p.x, "X") || !f.next(&p.y, "Y")) return false;
        // Every pass consumes a key and its value or fails, so the loop ends.
        while (!f.done()) {
            std::string key = f.peek();
            bool hit = false;
            if (!named(f, key, "link", &p.link, &hit) || !named(f, key, "type", &p.type, &hit)) return false;
            if (!hit) return f.fail("unknown point field " + key);
        }
        lv->points.push_back(p);
        return true;
    }
    if (kind == "region") {
        formats::WldRegion r;
        if (!f.word("floor") || !f.next(&r.floor, "a floor height") || !f.word("ceil") ||
            !f.next(&r.ceil, "a ceiling height"))
            return false;
        std::int32_t flags = 0, type = 0;
        while (!f.done()) {
            std::string key = f.peek();
            bool hit = false;
            // anchored takes no value; its bit is ORed into type after the loop.
            if (key == "anchored") {
                flags |= region_anchored;
                f.skip();
                continue;
            }
            if (!named(f, key, "floortex", &r.floor_tex, &hit) || !named(f, key, "ceiltex", &r.ceil_tex, &hit) ||
                !named(f, key, "shade", &r.shade, &hit) || !named(f, key, "below", &r.below, &hit) ||
                !named(f, key, "above", &r.above, &hit) || !named(f, key, "type", &type, &hit))
                return false;
            if (!hit) return f.fail("unknown region field " + key);
        }
        // Flags are ORed into the numeric type, so type 5 with anchored stores 7.
        r.type = type | flags;
        lv->regions.push_back(r);
        return true;
    }
    if (kind == "wall") {
        formats::WldWall l;
        if (!f.next(&l.p1, "point P1") || !f.next(&l.p2, "point P2") || !f.word("front") ||
            !f.next(&l.front, "a front region"))
            return false;
        std::int32_t flags = 0, type = 0;
        while (!f.done()) {
            std::string key = f.peek();
            bool hit = false;
            // Flag words take no value; several may appear and each ORs in its bit.
            for (const Bit& b : wall_bits)
                if (key == b.word) {
                    flags |= b.bit;
                    hit = true;
                }
            if (hit) {
                f.skip();
                continue;
            }
            if (!named(f, key, "back", &l.back, &hit) || !named(f, key, "upper", &l.upper, &hit) ||
                !named(f, key, "middle", &l.middle, &hit) || !named(f, key, "lower", &l.lower, &hit) ||
                !named(f, key, "shade", &l.shade, &hit) || !named(f, key, "texx", &l.tex_x, &hit) ||
                !named(f, key, "texy", &l.tex_y, &hit) || !named(f, key, "param", &l.param, &hit) ||
                !named(f, key, "type", &type, &hit))
                return false;
            if (!hit) return f.fail("unknown wall field " + key);
        }
        l.type = type | flags;
        lv->walls.push_back(l);
        return true;
    }
    // Word lists are never empty here, since parse_wld_text skips lines without words.
    return f.fail("unknown record " + kind);
}

// " key value" when the value differs from its default.
template <class T>
void field(std::ostringstream& o, const char* key, T v, T def) {
    // Printing through long long keeps one-byte types as numbers rather than characters.
    if (v != def) o << ' ' << key << ' ' << static_cast<long long>(v);
}

}  // namespace

bool parse_wld_text(const std::string& text, formats::Wld* out, std::string* why) {
    Wld lv;
    std::istringstream in(text);
    std::string line, err;
    std::vector<std::string> words;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        // Lines fill the same level in order; the first error stops parsing and gets its 1-based
        // line number, counting blank and comment lines.
        if (!split(line, &words, &err) || (!words.empty() && !parse_line(words, &lv, &err))) {
            *why = "line " + std::to_string(n) + ": " + err;
            return false;
        }
    }
    // Whole-level checks run only after every line; on any failure *out is left untouched.
    if (!formats::check_wld(lv, why)) return false;
    *out = std::move(lv);
    return true;
}

std::string wld_text(const formats::Wld& w) {
    std::ostringstream o;
    o << "name \"" << w.general.name << "\"\n";
    o << "sky " << w.general.sky << '\n';
    o << "lengths " << w.general.length[0] << ' ' << w.general.length[1] << ' ' << w.general.length[2] << '\n';
    o << "angle " << w.general.angle << '\n';
    for (std::size_t i = 0; i < w.points.size(); i++) {
        const formats::WldPoint& p = w.points[i];
        o << "point " << p.x << ' ' << p.y;
        // Every negative link is treated as none and left out, so it reads back as the default -1.
        field(o, "link", p.link < 0 ? -1 : p.link, -1);
        field(o, "type", p.type, 0);
        // The trailing comment shows the record's index, the number links and references use.
        o << "  # " << i << '\n';
    }
    for (std::size_t i = 0; i < w.regions.size(); i++) {
        const formats::WldRegion& r = w.regions[i];
        o << "region floor " << r.floor << " ceil " << r.ceil;
        field(o, "floortex", r.floor_tex, 0);
        field(o, "ceiltex", r.ceil_tex, 0);
        field(o, "shade", r.shade, std::int16_t{0});
        field(o, "below", r.below < 0 ? -1 : r.below, -1);
        field(o, "above", r.above < 0 ? -1 : r.above, -1);
        // The anchored bit is written as its word and removed from the printed type, so 7 prints
        // as anchored type 5.
        if (r.type & region_anchored) o << " anchored";
        field(o, "type", r.type & ~region_anchored, 0);
        o << "  # " << i << '\n';
    }
    for (std::size_t i = 0; i < w.walls.size(); i++) {
        const formats::WldWall& l = w.walls[i];
        o << "wall " << l.p1 << ' ' << l.p2 << " front " << l.front;
        field(o, "back", l.back < 0 ? -1 : l.back, -1);
        field(o, "upper", l.upper, 0);
        field(o, "middle", l.middle, 0);
        field(o, "lower", l.lower, 0);
        field(o, "shade", l.shade, std::int16_t{0});
        field(o, "texx", l.tex_x, std::int16_t{0});
        field(o, "texy", l.tex_y, std::int16_t{0});
        field(o, "param", l.param, std::int16_t{0});
        // Each known flag bit becomes its word and is cleared from rest, leaving only unnamed bits
        // for the type field.
        std::int32_t rest = l.type;
        for (const Bit& b : wall_bits)
            if (l.type & b.bit) {
                o << ' ' << b.word;
                rest &= ~b.bit;
            }
        field(o, "type", rest, 0);
        o << "  # " << i << '\n';
    }
    // Flags come last and carry no index comment.
    for (const formats::WldFlag& g : w.flags) o << "flag " << g.x << ' ' << g.y << ' ' << g.number << '\n';
    return o.str();
}

}  // namespace kemdx::tools
