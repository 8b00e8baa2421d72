/*
 * Registers the script type "string", backed by ScriptString, with its operators, search and edit
 * methods, number conversions and the global format and parse functions. Literal constants come
 * from one process-wide factory that shares each distinct text among all engines and modules and
 * counts its users. Index and position errors set a script exception on the active context instead
 * of throwing. Any registration failure prints the result code and aborts the process.
 */
#include "script/ScriptString.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

using namespace AngelScript;

namespace pt
{

namespace
{
    using S = ScriptString;

    void raise (const char* what)
    {
        // Without an active context, as when host code calls these helpers directly, nothing is
        // raised, and the caller's fallback result or unchanged string stands.
        if (auto* context = asGetActiveContext())
            context->SetException (what);
    }

    /** The string constants of every module, shared and counted. */
    class Constants final : public asIStringFactory
    {
    public:
        const void* GetStringConstant (const char* data, asUINT length) override
        {
            const std::lock_guard<std::mutex> l (lock);
            // operator[] makes an empty entry for a text not yet seen; a null text marks such a
            // fresh entry.
            auto& entry = entries[std::string (data, length)];
            if (entry.text == nullptr)
            {
                // If constructing the string throws, the fresh entry is removed so a later request
                // tries again, and the engine gets null.
                try
                {
                    entry.text = std::make_unique<S> (data, length);
                }
                catch (...)
                {
                    entries.erase (std::string (data, length));
                    return nullptr;
                }
            }
            // Each GetStringConstant is balanced by one ReleaseStringConstant, and the shared text
            // lives until its last user releases it.
            ++entry.users;
            return entry.text.get();
        }

        int ReleaseStringConstant (const void* str) override
        {
            if (str == nullptr)
                return asERROR;
            const auto* s = static_cast<const S*> (str);
            const std::lock_guard<std::mutex> l (lock);
            // Looked up by content, then checked by address, so a pointer this factory did not
            // hand out is refused with asERROR even when an entry holds the same text.
            const auto found = entries.find (std::string (s->data(), s->size()));
            if (found == entries.end() || found->second.text.get() != s)
                return asERROR;
            if (--found->second.users == 0)
                entries.erase (found);
            return asSUCCESS;
        }

        int GetRawStringData (const void* str, char* data, asUINT* length) const override
        {
            if (str == nullptr)
                return asERROR;
            const auto* s = static_cast<const S*> (str);
            // Either output may be null, so the engine can ask for the length first and the bytes
            // afterwards. No terminating zero is written.
            if (length != nullptr)
                *length = asUINT (s->size());
            if (data != nullptr)
                std::memcpy (data, s->data(), s->size());
            return asSUCCESS;
        }

    private:
        struct Entry
        {
            std::unique_ptr<S> text;
            int users = 0;
        };
        std::mutex lock;
        std::map<std::string, Entry> entries;
    };

    Constants& constants()
    {
        static Constants* const c = new Constants();   // outlives every engine
        return *c;
    }

    //==== Numbers as text ======================================================================
    /** printf into a script string: its memory is charged, so a huge width throws. */
    template <typename... Args>
    S printed (const char* format, Args... args)
    {
        // The first call only measures: with a null buffer, snprintf returns the length the text
        // would have. Zero or a negative result gives an empty string.
        const int n = std::snprintf (nullptr, 0, format, args...);
        if (n <= 0)
            return {};
        // One extra byte holds the terminator snprintf writes; resize trims it off afterwards.
        S out (size_t (n) + 1, '\0');
        std::snprintf (out.data(), out.size(), format, args...);
        out.resize (size_t (n));
        return out;
    }

    // %g keeps six significant digits, so 0.1 gives "0.1" and 1234567.0 gives "1.23457e+06".
    S fromDouble (double v) { return printed ("%g", v); }
    S fromInt (asINT64 v) { return printed ("%lld", (long long) v); }
    S fromUInt (asQWORD v) { return printed ("%llu", (unsigned long long) v); }
    S fromBool (bool v) { return v ? S ("true") : S ("false"); }

    /** The flags of an options text: 'l' left, '0' zeros, '+' sign, ' ' space, and 'h'/'H'
        (hex) or 'e'/'E' (exponent) as the kind allows. */
    std::string flagsOf (const S& options, char& kind, const char* kinds)
    {
        std::string flags;
        kind = 0;
        // Unknown characters are ignored, and a later kind letter overrides an earlier one, so
        // "hH" gives uppercase hex.
        for (const char c : options)
        {
            if (c == 'l') flags += '-';
            else if (c == '0') flags += '0';
            else if (c == '+') flags += '+';
            else if (c == ' ') flags += ' ';
            else if (std::strchr (kinds, c) != nullptr && c != 0) kind = c;
        }
        return flags;
    }

    S formatInt (asINT64 value, const S& options, asUINT width)
    {
        char kind = 0;
        const auto flags = flagsOf (options, kind, "hH");
        // With options "0h" and width 4, the format is "%0*llx", and formatInt(255, "0h", 4) gives
        // "00ff".
        const std::string format = "%" + flags + "*" + (kind == 'h' ? "llx" : kind == 'H' ? "llX" : "lld");
        // The width is capped at 2^30 so it fits the int that '*' takes; a text of that width
        // still has to be allocated by printed.
        return printed (format.c_str(), int (std::min<asUINT> (width, 1u << 30)), (long long) value);
    }

    S formatUInt (asQWORD value, const S& options, asUINT width)
    {
        char kind = 0;
        const auto flags = flagsOf (options, kind, "hH");
        const std::string format = "%" + flags + "*" + (kind == 'h' ? "llx" : kind == 'H' ? "llX" : "llu");
        return printed (format.c_str(), int (std::min<asUINT> (width, 1u << 30)), (unsigned long long) value);
    }

    S formatFloat (double value, const S& options, asUINT width, asUINT precision)
    {
        char kind = 0;
        const auto flags = flagsOf (options, kind, "eE");
        const std::string format = "%" + flags + "*.*" + (kind == 'e' ? "e" : kind == 'E' ? "E" : "f");
        // The precision is capped at 1024. With the defaults (width 0, precision 0) the format is
        // "%*.*f", so formatFloat(3.7) gives "4".
        return printed (format.c_str(), int (std::min<asUINT> (width, 1u << 30)), int (std::min<asUINT> (precision, 1u << 10)), value);
    }

    /** Digits in base 10 or 16 from the start of the text; the count of characters read. */
    template <typename T>
    T parseDigits (const S& text, asUINT base, asUINT* used, bool allowSign)
    {
        size_t i = 0;
        bool negative = false;
        if (used != nullptr)
            *used = 0;
        // Any other base reads nothing and returns 0 with used set to 0.
        if (base != 10 && base != 16)
            return 0;
        // A sign is accepted only in base 10 and only by parseInt; a '-' negates the value once
        // all digits are read.
        if (allowSign && base == 10 && i < text.size() && (text[i] == '-' || text[i] == '+'))
            negative = text[i++] == '-';
        T value = 0;
        for (; i < text.size(); ++i)
        {
            const char c = text[i];
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            // Reading stops at the first character that is not a digit of the base. "12ab" gives
            // 12 with used 2 in base 10, and 0x12ab with used 4 in base 16.
            if (digit < 0)
                break;
            value = T (value * T (base) + T (digit));
        }
        // used counts the sign too, so "-" alone gives 0 with used 1.
        if (used != nullptr)
            *used = asUINT (i);
        return negative ? T (-value) : value;
    }

    asINT64 parseInt (const S& text, asUINT base, asUINT* used) { return parseDigits<asINT64> (text, base, used, true); }
    asQWORD parseUInt (const S& text, asUINT base, asUINT* used) { return parseDigits<asQWORD> (text, base, used, false); }

    double parseFloat (const S& text, asUINT* used)
    {
        // strtod needs a terminated buffer, so the string's bytes are copied into one. strtod
        // skips leading white space, and end stays at the start when nothing converts, giving used
        // 0.
        const std::string copy (text.data(), text.size());
        char* end = nullptr;
        const double value = std::strtod (copy.c_str(), &end);
        if (used != nullptr)
            *used = asUINT (end - copy.c_str());
        return value;
    }

    //==== The type =============================================================================
    void construct (S* self) { new (self) S(); }
    void copyConstruct (const S& other, S* self) { new (self) S (other); }
    void destruct (S* self) { self->~S(); }

    S& assign (const S& other, S& self) { return self = other; }
    S& addAssign (const S& other, S& self) { return self += other; }
    bool equals (const S& other, const S& self) { return self == other; }
    // The sign of compare is turned into -1, 0 or 1 for opCmp.
    int compare (const S& other, const S& self) { const int c = self.compare (other); return c < 0 ? -1 : c > 0 ? 1 : 0; }
    S add (const S& other, const S& self) { S out (self); out += other; return out; }
    asUINT length (const S& self) { return asUINT (self.size()); }
    void resize (asUINT n, S& self) { self.resize (n); }
    bool isEmpty (const S& self) { return self.empty(); }

    std::uint8_t* at (asUINT i, S& self)
    {
        // An index must be below the length; past it, the script gets "Out of range" instead of a
        // reference.
        if (i >= self.size())
        {
            raise ("Out of range");
            return nullptr;
        }
        return reinterpret_cast<std::uint8_t*> (&self[i]);
    }

    // One set of operator functions per number type. text turns the number into a string, and
    // registerNumber registers these four as opAssign, opAddAssign, opAdd and opAdd_r.
    template <typename T, S (*text) (T)>
    struct WithNumber
    {
        static S& assign (T v, S& self) { return self = text (v); }
        static S& addAssign (T v, S& self) { return self += text (v); }
        static S add (T v, const S& self) { S out (self); out += text (v); return out; }
        // For the number on the left of +: 5 + "x" gives "5x".
        static S addReversed (T v, const S& self) { S out = text (v); out += self; return out; }
    };

    // A float is widened to double and printed with %g, so 0.1f gives "0.1" at six significant
    // digits.
    S fromFloat (float v) { return fromDouble (v); }

    S substr (asUINT start, int count, const S& self)
    {
        // A start at or past the end, or a zero count, gives an empty string rather than an error.
        // A negative count reads to the end, so "abcdef".substr(2) is "cdef".
        if (start >= self.size() || count == 0)
            return {};
        return self.substr (start, count < 0 ? S::npos : size_t (count));
    }

    // npos, meaning not found, becomes -1 for the script.
    int found (size_t at) { return at == S::npos ? -1 : int (at); }
    int findFirst (const S& s, asUINT start, const S& self) { return found (self.find (s, start)); }
    int findFirstOf (const S& s, asUINT start, const S& self) { return found (self.find_first_of (s, start)); }
    int findFirstNotOf (const S& s, asUINT start, const S& self) { return found (self.find_first_not_of (s, start)); }
    // A negative start becomes npos, which makes rfind and the find_last functions search from the
    // very end.
    size_t fromEnd (int start) { return start < 0 ? S::npos : size_t (start); }
    int findLast (const S& s, int start, const S& self) { return found (self.rfind (s, fromEnd (start))); }
    int findLastOf (const S& s, int start, const S& self) { return found (self.find_last_of (s, fromEnd (start))); }
    int findLastNotOf (const S& s, int start, const S& self) { return found (self.find_last_not_of (s, fromEnd (start))); }

    void insert (asUINT at, const S& s, S& self)
    {
        // A position equal to the length appends. Beyond it, "Out of range" is raised and the
        // string is left unchanged.
        if (at > self.size())
            raise ("Out of range");
        else
            self.insert (at, s);
    }

    void erase (asUINT at, int count, S& self)
    {
        if (at > self.size())
            raise ("Out of range");
        else
            self.erase (at, count < 0 ? S::npos : size_t (count));
    }

    void check (int result)
    {
        if (result < 0)
        {
            std::fprintf (stderr, "registering the script string failed: %d\n", result);
            std::abort();   // a programming error: the declarations below are fixed
        }
    }

    template <typename T, S (*text) (T)>
    void registerNumber (asIScriptEngine* e, const char* type)
    {
        using N = WithNumber<T, text>;
        const std::string t (type);
        check (e->RegisterObjectMethod ("string", ("string &opAssign(" + t + ")").c_str(), asFUNCTION (N::assign), asCALL_CDECL_OBJLAST));
        check (e->RegisterObjectMethod ("string", ("string &opAddAssign(" + t + ")").c_str(), asFUNCTION (N::addAssign), asCALL_CDECL_OBJLAST));
        check (e->RegisterObjectMethod ("string", ("string opAdd(" + t + ") const").c_str(), asFUNCTION (N::add), asCALL_CDECL_OBJLAST));
        check (e->RegisterObjectMethod ("string", ("string opAdd_r(" + t + ") const").c_str(), asFUNCTION (N::addReversed), asCALL_CDECL_OBJLAST));
    }
} // namespace

void registerScriptString (asIScriptEngine* e)
{
    // asGetTypeTraits derives the value-type flags from S, and these flags must agree with the
    // constructor, destructor and assignment behaviours registered below.
    check (e->RegisterObjectType ("string", sizeof (S), asOBJ_VALUE | asGetTypeTraits<S>()));
    // Every string literal in a script is obtained from, and released back to, the shared
    // constants factory.
    check (e->RegisterStringFactory ("string", &constants()));
    check (e->RegisterObjectBehaviour ("string", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION (construct), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectBehaviour ("string", asBEHAVE_CONSTRUCT, "void f(const string &in)", asFUNCTION (copyConstruct), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectBehaviour ("string", asBEHAVE_DESTRUCT, "void f()", asFUNCTION (destruct), asCALL_CDECL_OBJLAST));

    check (e->RegisterObjectMethod ("string", "string &opAssign(const string &in)", asFUNCTION (assign), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "string &opAddAssign(const string &in)", asFUNCTION (addAssign), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "bool opEquals(const string &in) const", asFUNCTION (equals), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "int opCmp(const string &in) const", asFUNCTION (compare), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "string opAdd(const string &in) const", asFUNCTION (add), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "uint length() const", asFUNCTION (length), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "void resize(uint)", asFUNCTION (resize), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "bool isEmpty() const", asFUNCTION (isEmpty), asCALL_CDECL_OBJLAST));
    // Both index forms use the same function; the const form only hands the script a read-only
    // reference.
    check (e->RegisterObjectMethod ("string", "uint8 &opIndex(uint)", asFUNCTION (at), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "const uint8 &opIndex(uint) const", asFUNCTION (at), asCALL_CDECL_OBJLAST));

    // Each number type gets its own overloads, so "x" + 5 and 5 + "x" both resolve to a text
    // conversion in the script.
    registerNumber<double, fromDouble> (e, "double");
    registerNumber<float, fromFloat> (e, "float");
    registerNumber<asINT64, fromInt> (e, "int64");
    registerNumber<asQWORD, fromUInt> (e, "uint64");
    registerNumber<bool, fromBool> (e, "bool");

    // The count's default of -1 means to the end, and findLast's default start of -1 means from
    // the end.
    check (e->RegisterObjectMethod ("string", "string substr(uint start = 0, int count = -1) const", asFUNCTION (substr), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "int findFirst(const string &in, uint start = 0) const", asFUNCTION (findFirst), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "int findFirstOf(const string &in, uint start = 0) const", asFUNCTION (findFirstOf), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "int findFirstNotOf(const string &in, uint start = 0) const", asFUNCTION (findFirstNotOf), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "int findLast(const string &in, int start = -1) const", asFUNCTION (findLast), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "int findLastOf(const string &in, int start = -1) const", asFUNCTION (findLastOf), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "int findLastNotOf(const string &in, int start = -1) const", asFUNCTION (findLastNotOf), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "void insert(uint pos, const string &in other)", asFUNCTION (insert), asCALL_CDECL_OBJLAST));
    check (e->RegisterObjectMethod ("string", "void erase(uint pos, int count = -1)", asFUNCTION (erase), asCALL_CDECL_OBJLAST));

    check (e->RegisterGlobalFunction ("string formatInt(int64 val, const string &in options = \"\", uint width = 0)", asFUNCTION (formatInt), asCALL_CDECL));
    check (e->RegisterGlobalFunction ("string formatUInt(uint64 val, const string &in options = \"\", uint width = 0)", asFUNCTION (formatUInt), asCALL_CDECL));
    check (e->RegisterGlobalFunction ("string formatFloat(double val, const string &in options = \"\", uint width = 0, uint precision = 0)", asFUNCTION (formatFloat), asCALL_CDECL));
    // byteCount is an out parameter with a default, so scripts may leave it out; parseInt("ff",
    // 16) gives 255.
    check (e->RegisterGlobalFunction ("int64 parseInt(const string &in, uint base = 10, uint &out byteCount = 0)", asFUNCTION (parseInt), asCALL_CDECL));
    check (e->RegisterGlobalFunction ("uint64 parseUInt(const string &in, uint base = 10, uint &out byteCount = 0)", asFUNCTION (parseUInt), asCALL_CDECL));
    check (e->RegisterGlobalFunction ("double parseFloat(const string &in, uint &out byteCount = 0)", asFUNCTION (parseFloat), asCALL_CDECL));
}

} // namespace pt
