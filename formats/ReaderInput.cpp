#include "formats/ReaderInput.h"

#include "runtime/AsyncFileReader.h"
#include "runtime/Utf.h"

#include <cstring>

bool ReaderInput::atEnd() const { return !hasPushedBack && file.atEnd(); }

std::uint64_t ReaderInput::consumed() const { return file.consumed(); }

namespace {

constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCr = 13;

// Takes the next byte of the file. False when none came: the end of the file,
// or a read error (the stream then returns a 0 that is not file data and must
// not be delivered).
inline bool takeFileByte(AsyncFileReader& file, std::uint8_t& byte)
{
    if (file.atEnd())
        return false;
    const std::uint64_t before = file.consumed();
    byte = file.getByte();
    return file.consumed() != before;
}

inline void pushBack(ReaderInput& in, std::uint8_t byte)
{
    in.hasPushedBack = true;
    in.pushedBack = byte;
}

// Empties line for reuse: a sole owner keeps its block (so a file of
// millions of lines allocates only while the longest line grows); a shared
// text is left to its other owners.
void emptyLine(RefString& line)
{
    if (line.isSharedEmpty() || line.length() == 0)
        return;
    if (line.extraOwners() != 0) {
        line.setEmpty();
        return;
    }
    // RefString offers no truncation; its block layout is part of its
    // interface (RefStringHeader, text right after it), and the sole owner
    // may write it.
    auto* header = static_cast<RefStringHeader*>(const_cast<void*>(line.block()));
    header->length = 0;
    reinterpret_cast<char*>(header + 1)[0] = 0;
}

// Gathers the bytes of a line and appends them to the string in runs, so that
// the string's reserve is not called once per byte.
class LineGatherer {
public:
    explicit LineGatherer(RefString& line) : line_(line) {}
    ~LineGatherer() { flush(); }
    void add(std::uint8_t byte)
    {
        if (used_ == sizeof buffer_)
            flush();
        buffer_[used_++] = char(byte);
    }
    void flush()
    {
        // Out of memory cuts the line short; the bytes of the line are still
        // consumed so that the next line starts in the right place.
        if (used_ != 0)
            (void)line_.append(buffer_, used_);
        used_ = 0;
    }

private:
    RefString& line_;
    char buffer_[256];
    std::uint32_t used_ = 0;
};

}  // namespace

std::uint32_t readBytes(ReaderInput& in, void* buffer, std::uint32_t n)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t delivered = 0;
    if (n == 0)
        return 0;
    if (in.hasPushedBack) {
        out[delivered++] = in.pushedBack;
        in.hasPushedBack = false;
    }
    while (delivered < n) {
        std::uint8_t byte;
        if (!takeFileByte(in.file, byte))
            break;
        out[delivered++] = byte;
    }
    return delivered;
}

void readLine(ReaderInput& in, RefString& line)
{
    emptyLine(line);
    LineGatherer gather(line);
    for (;;) {
        std::uint8_t byte;
        if (in.hasPushedBack) {
            // A byte read ahead is never the first half of a pair: a held LF
            // (from CR CR) ends a line on its own.
            byte = in.pushedBack;
            in.hasPushedBack = false;
            if (byte == kLf || byte == kCr) {
                ++in.lineCount;
                return;
            }
        } else {
            if (!takeFileByte(in.file, byte))
                return;  // last line, no line end
            if (byte == kLf || byte == kCr) {
                // LF CR and CR LF are one line end; after CR a second CR is
                // a line end of its own and is held back as LF.
                std::uint8_t following;
                if (takeFileByte(in.file, following)) {
                    const std::uint8_t partner = byte == kLf ? kCr : kLf;
                    if (following != partner)
                        pushBack(in, (byte == kCr && following == kCr) ? kLf : following);
                }
                ++in.lineCount;
                return;
            }
        }
        if (byte == 0 || byte == 0xFF)
            return;  // ends the line, no line end counted
        gather.add(byte);
    }
}

void readHeaderLine(ReaderInput& in, RefString& line)
{
    emptyLine(line);
    LineGatherer gather(line);
    for (;;) {
        std::uint8_t byte;
        if (in.hasPushedBack) {
            byte = in.pushedBack;
            in.hasPushedBack = false;
        } else if (!takeFileByte(in.file, byte)) {
            return;
        }
        if (byte == kLf) {
            // Never look past an LF: the next byte may be a binary body.
            ++in.lineCount;
            return;
        }
        if (byte == kCr) {
            // CR LF is one line end. A CR followed by anything else shows
            // that this input ends its lines with CR alone; from then on a CR
            // ends a line without looking further.
            if (!in.loneCrLineEnds) {
                std::uint8_t following;
                if (takeFileByte(in.file, following) && following != kLf) {
                    pushBack(in, following);  // unaltered
                    in.loneCrLineEnds = true;
                }
            }
            ++in.lineCount;
            return;
        }
        if (byte == 0 || byte == 0xFF)
            return;
        gather.add(byte);
    }
}

WideRefString fileNameOf(const char16_t* path, const char16_t* end)
{
    WideRefString name;
    if (path == nullptr)
        return name;
    if (end == nullptr)
        end = path + utf::wideLength(path);
    const char16_t* p = end;
    while (p != path && p[-1] != u'/' && p[-1] != u'\\')
        --p;
    // Out of memory leaves the name empty.
    (void)name.fromUtf16(p, std::uint32_t(end - p));
    return name;
}
