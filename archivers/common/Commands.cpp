// The command language of an archiver library: parsing a command line's word and switches, and
// running print, extract, test and delete. The extraction itself is scheduled by ParallelExtract; the
// handle table and the listing queries are in Handles.cpp.
#include "Commands.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "CommandLine.h"
#include "Names.h"
#include "ParallelExtract.h"
#include "Progress.h"
#include "Reasons.h"
#include "SafeWriter.h"
#include "Sinks.h"

namespace arc {

namespace {

// What the last command on this thread printed: the text's length, or -1 when it was no print.
// A print's text may hold zero bytes (UTF-16 does), so its length is told beside it.
thread_local std::int64_t t_printed = -1;

bool SameWord(const std::string& a, const char* b) {
    if (!b || a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A reason is one line: line breaks in names or system messages become blanks.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

void PutText(char* output, std::uint32_t size, const std::string& text) {
    if (!output || size == 0) return;
    std::string_view t = Utf8Prefix(text, size - 1);
    std::memcpy(output, t.data(), t.size());
    output[t.size()] = '\0';
}

// What starts each line of a cancel text that names a written file.
std::string WrittenPrefix(const char* kind) { return std::string("\n") + kind + ": " + Reason(Why::Written); }

// The text of a cancelled extraction: what it says first, then one line per file written, as
// many as fit in `limit` bytes; lines that do not fit are counted in a last line instead.
// `written` holds the first names of the `count` files written, at least as many as can fit.
std::string CancelText(const char* kind, const std::vector<std::string>& head, const std::vector<std::string>& written,
                       std::uint64_t count, std::size_t limit) {
    std::string text;
    for (const std::string& line : head) text += (text.empty() ? "" : "\n") + line;
    const std::string prefix = WrittenPrefix(kind);
    std::size_t fit = 0, used = text.size();
    auto more = [&](std::uint64_t n) { return std::string("\n") + kind + ": " + Reason(Why::MoreWritten, {n}); };
    for (; fit < written.size(); ++fit) {
        const std::size_t line = prefix.size() + written[fit].size();
        // The last line needs no room for a count after it; any other keeps room for one.
        const std::size_t reserve = fit + 1 == count ? 0 : more(count - fit - 1).size();
        if (used + line + reserve > limit) break;
        used += line;
    }
    for (std::size_t i = 0; i < fit; ++i) text += prefix + written[i];
    if (fit < count) text += more(count - fit);
    return text;
}

// Counts what a decoder hands a sink and stops it on a cancel (print reports this way).
class CountingSink : public Sink {
public:
    CountingSink(Sink& inner, Progress& progress) : inner_(inner), progress_(progress) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (progress_.Poll()) {
            cancelled = true;
            return false;
        }
        counted += size;
        progress_.AddBytes(size);
        return inner_.Write(data, size);
    }
    std::uint64_t counted = 0;
    bool cancelled = false;

private:
    Sink& inner_;
    Progress& progress_;
};

// Collects the outcome of a command that acts on several entries: the first failure decides
// the result code, and the reason mentions how many others failed too.
struct Outcome {
    int code = kOk;
    std::string reason;
    int failures = 0;
    void Fail(int rc, const std::string& why) {
        if (failures++ == 0) {
            code = rc;
            reason = why;
        }
    }
    std::string Text(const char* kind) const {
        if (failures == 0) return {};
        std::string t = std::string(kind) + ": " + reason;
        if (failures > 1) t += Reason(Why::MoreFailures, {failures - 1});
        return OneLine(t);
    }
};

bool CheckSwitches(const Command& cmd, std::string& reason) {
    for (const std::string& s : cmd.switches) {
        // "-d1": keep the stored folders, which is the only way these libraries extract.
        if (SameWord(s, "-d1")) continue;
        reason = Reason(Why::UnknownSwitch, {s});
        return false;
    }
    return true;
}

// The password switch: only the commands that decrypt take it, only in a library that
// decrypts, once and never empty. Its text is never repeated in a reason.
bool CheckPassword(const Format& f, const Command& cmd, bool decrypting, std::string& reason) {
    if (cmd.passwordSwitches == 0) return true;
    if (!f.decrypts || !decrypting) {
        reason = Reason(f.decrypts ? Why::PasswordOnlyFor : Why::PasswordNotTaken);
        return false;
    }
    if (cmd.passwordSwitches > 1) {
        reason = Reason(Why::PasswordTwice);
        return false;
    }
    if (cmd.password.Empty()) {
        reason = Reason(Why::PasswordEmpty);
        return false;
    }
    return true;
}

// A reader for a print, extract or test, with the command's password.
std::unique_ptr<Reader> CreateReader(const Format& f, const Command& cmd) {
    std::unique_ptr<Reader> reader = f.create();
    if (!cmd.password.Empty()) reader->SetPassword(cmd.password.View());
    return reader;
}

int RunPrint(const Format& f, const Command& cmd, char* output, std::uint32_t size) {
    t_printed = 0;  // until the text is there: a failed print printed nothing
    auto fail = [&](int rc, const std::string& why) {
        if (output && size > 0) {
            output[0] = '\0';
            if (size > 1) PutText(output + 1, size - 1, OneLine(std::string(f.kind) + ": " + why));
        }
        return rc;
    };
    if (cmd.args.size() != 2) return fail(kErrCommand, Reason(Why::PrintArguments));
    Progress progress(cmd.args[0]);
    std::unique_ptr<Reader> reader = CreateReader(f, cmd);
    std::string why;
    int rc = reader->Open(cmd.args[0], why);
    if (rc != kOk) return fail(rc, why);
    const auto& entries = reader->Entries();
    std::size_t index = entries.size();
    // The file of exactly that name (in NFC, like every listed name); a folder prints nothing.
    const std::string member = NormalizeNfc(cmd.args[1]);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == member && entries[i].type == EntryType::File) {
            index = i;
            break;
        }
    }
    if (index == entries.size()) return fail(kErrNoMatch, Reason(Why::NoSuchMember, {ShownName(cmd.args[1])}));
    if (entries[index].encrypted && !reader->HasPassword())
        return fail(kErrEncrypted, ShownName(cmd.args[1]) + ": " + Reason(Why::NeedsPassword));
    const Entry& e = entries[index];
    if (progress.Start(1, e.size)) return fail(kErrCancelled, Reason(Why::Cancelled));
    progress.Begin(e.name);
    std::size_t limit = size > 0 ? size - 1 : 0;
    MemorySink sink(limit);
    CountingSink counting(sink, progress);
    rc = reader->Decode(index, counting, why);
    if (counting.cancelled) return fail(kErrCancelled, Reason(Why::Cancelled));
    progress.EntryDone(e.size - std::min<std::uint64_t>(counting.counted, e.size));
    progress.Finish();  // while the entry's name is still there to report
    if (rc != kOk && !sink.Full()) return fail(rc, ShownName(cmd.args[1]) + ": " + why);
    if (output && size > 0) {
        std::memcpy(output, sink.Bytes().data(), sink.Bytes().size());
        output[sink.Bytes().size()] = '\0';
        t_printed = static_cast<std::int64_t>(sink.Bytes().size());
    }
    // A member larger than the buffer delivers its beginning, unchecked.
    return sink.Full() ? kErrBuffer : kOk;
}

// The text of a test: one line per failed entry, as many as fit in `limit` bytes after `head`,
// and a count of the rest in a last line instead. `lines` holds at least as many as can fit.
std::string FailureText(const char* kind, const std::string& head, const std::vector<std::string>& lines,
                        std::uint64_t count, std::size_t limit) {
    std::string text = head;
    auto more = [&](std::uint64_t n) { return std::string(kind) + ": " + Reason(Why::MoreFailures, {n}); };
    std::size_t fit = 0, used = text.size();
    for (; fit < lines.size(); ++fit) {
        const std::size_t line = (used ? 1 : 0) + lines[fit].size();
        const std::size_t reserve = fit + 1 == count ? 0 : 1 + more(count - fit - 1).size();
        if (used + line + reserve > limit) break;
        used += line;
    }
    for (std::size_t i = 0; i < fit; ++i) text += (text.empty() ? "" : "\n") + lines[i];
    if (fit < count) text += (text.empty() ? "" : "\n") + more(count - fit);
    return text;
}

// Extract (`testing` false) and test, which goes through the same listing, scheduler, decoders
// and checks with a writer that writes nothing, and names every entry that fails.
int RunExtract(const Format& f, const Command& cmd, char* output, std::uint32_t size, bool testing) {
    Outcome out;
    // The member arguments start after the archive, and for extract after the destination.
    const std::size_t firstMember = testing ? 1 : 2;
    if (cmd.args.size() < firstMember) {
        out.Fail(kErrCommand, Reason(testing ? Why::TestArguments : Why::ExtractArguments));
        PutText(output, size, out.Text(f.kind));
        return out.code;
    }
    Progress progress(cmd.args[0]);
    std::unique_ptr<Reader> reader = CreateReader(f, cmd);
    std::string why;
    // Everything: window by window. Named members: one listing, searched by name.
    const bool everything = cmd.args.size() == firstMember;
    int rc = reader->Open(cmd.args[0], why, everything ? ExtractWindow() : Reader::kWholeListing);
    if (rc != kOk) {
        out.Fail(rc, why);
        PutText(output, size, out.Text(f.kind));
        return out.code;
    }
    const std::size_t windows = everything ? reader->WindowCount() : 1;
    // A test names every failed entry: the lines the text can show are kept, the rest counted.
    const std::size_t textLimit = size > 0 ? size - 1 : 0;
    std::vector<std::string> failed;
    std::size_t failedBytes = 0;
    auto fail = [&](int code, const std::string& reason) {
        out.Fail(code, reason);
        if (testing && failedBytes <= textLimit) {
            failed.push_back(OneLine(std::string(f.kind) + ": " + reason));
            failedBytes += failed.back().size() + 1;
        }
    };
    std::vector<bool> wanted(reader->Entries().size(), everything);
    if (!everything) {
        MemberIndex index(reader->Entries());
        for (std::size_t a = firstMember; a < cmd.args.size(); ++a) {
            auto hits = index.Match(cmd.args[a]);
            if (hits.empty()) fail(kErrNoMatch, Reason(Why::NoSuchMember, {ShownName(cmd.args[a])}));
            for (std::size_t i : hits) wanted[i] = true;
        }
    }
    Extractor writer;
    if (testing)
        writer.OpenChecking();
    else
        rc = writer.Open(cmd.args[1], why);
    if (rc != kOk) {
        out.Fail(rc, why);
        PutText(output, size, out.Text(f.kind));
        return out.code;
    }
    // Whatever the archive holds, it never takes the place of the archive or another volume.
    writer.Protect(reader->Parts());
    std::uint64_t wantedCount = 0, wantedBytes = 0;
    auto tally = [&] {
        const auto& entries = reader->Entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!everything && !wanted[i]) continue;
            ++wantedCount;
            if (entries[i].type == EntryType::File) wantedBytes += entries[i].size;
        }
    };
    // The totals are only reported; over several windows they take a walk through all of them.
    std::size_t loaded = 0;
    bool readable = true;
    auto load = [&](std::size_t k) {
        if (k == loaded) return true;
        rc = reader->LoadWindow(k, why);
        if (rc != kOk) {
            fail(rc, why);
            readable = false;
            return false;
        }
        loaded = k;
        return true;
    };
    if (windows == 1)
        tally();
    else if (progress.Active() && !reader->Totals(wantedCount, wantedBytes)) {
        for (std::size_t k = 0; k < windows && load(k); ++k) tally();
        if (readable) load(0);
    }
    // The overwrite question's cancel goes through the same flag as the progress callback's.
    Progress* reporting = progress.Active() || (progress.Asks() && !testing) ? &progress : nullptr;
    writer.SetProgress(reporting);
    if (!testing && progress.Asks()) writer.SetOverwrite(&progress);
    // Members left out at the question's answer: named in the text, as many as it can show.
    std::vector<std::string> skipped;
    std::uint64_t skippedCount = 0;
    std::size_t skippedBytes = 0;
    std::uint64_t handled = 0, writtenCount = 0;
    // Only the names the cancel text can show are kept: it shows what fits in the buffer.
    std::vector<std::string> written;
    std::size_t writtenBytes = 0;
    const std::size_t writtenPrefix = WrittenPrefix(f.kind).size();
    std::string heldName;
    if (readable && !progress.Start(wantedCount, wantedBytes)) {
        for (std::size_t k = 0; k < windows; ++k) {
            if (k != loaded) {
                if (progress.Cancelled()) break;
                progress.Hold(heldName);  // the entry named last goes with its window
                if (!load(k)) break;
                wanted.assign(reader->Entries().size(), true);
            }
            const auto& entries = reader->Entries();
            ExtractWanted(*reader, writer, wanted, reporting,
                          [&](std::size_t index, int code, const std::string& reason) {
                              ++handled;
                              if (code == kSkipped) {
                                  if (skippedBytes <= textLimit) {
                                      skipped.push_back(std::string(f.kind) + ": " + Reason(Why::Skipped, {reason}));
                                      skippedBytes += skipped.back().size() + 1;
                                  }
                                  ++skippedCount;
                              } else if (code != kOk)
                                  fail(code, reason);
                              else if (reporting && !testing) {
                                  ++writtenCount;
                                  if (writtenBytes <= textLimit) {
                                      written.push_back(entries[index].name);
                                      writtenBytes += writtenPrefix + entries[index].name.size();
                                  }
                              }
                          });
        }
    }
    writer.Finish();
    // Entries past a damaged header could not be listed, so "everything" was not done.
    std::string damage = reader->Damage();
    if (everything && !damage.empty()) fail(kErrFormat, damage);
    // Read around damaged records: said first, whatever else happened.
    const std::string recovered = reader->Recovered();
    const std::string note = recovered.empty() ? std::string() : OneLine(std::string(f.kind) + ": " + recovered);
    // A cancel that came after the last entry had started stopped nothing.
    const bool cancelled = progress.Cancelled() && handled < wantedCount;
    if (testing) {
        std::string head = cancelled ? std::string(f.kind) + ": " + Reason(Why::CancelledTested, {handled, wantedCount})
                                     : std::string();
        if (!note.empty()) head += (head.empty() ? "" : "\n") + note;
        PutText(output, size, FailureText(f.kind, head, failed, static_cast<std::uint64_t>(out.failures), textLimit));
        progress.Finish();
        if (cancelled) return kErrCancelled;
        return out.failures > 0 || note.empty() ? out.code : kRecovered;
    }
    std::string skips;
    for (const std::string& line : skipped) skips += (skips.empty() ? "" : "\n") + line;
    if (skippedCount > skipped.size())
        skips += "\n" + std::string(f.kind) + ": " + Reason(Why::MoreSkipped, {skippedCount - skipped.size()});
    if (cancelled) {
        std::vector<std::string> head{std::string(f.kind) + ": " +
                                      Reason(Why::CancelledWritten, {writtenCount, wantedCount})};
        if (!note.empty()) head.push_back(note);
        if (out.failures > 0) head.push_back(out.Text(f.kind));
        if (!skips.empty()) head.push_back(skips);
        PutText(output, size, CancelText(f.kind, head, written, writtenCount, textLimit));
        progress.Finish();
        return kErrCancelled;
    }
    progress.Finish();
    std::string failure = out.Text(f.kind);
    if (!skips.empty()) failure += (failure.empty() ? "" : "\n") + skips;
    if (note.empty()) {
        PutText(output, size, failure);
        return out.code;
    }
    PutText(output, size, failure.empty() ? note : note + "\n" + failure);
    return out.failures > 0 ? out.code : kRecovered;
}

int RunDelete(const Format& f, const Command& cmd, char* output, std::uint32_t size) {
    std::string why;
    int rc;
    if (cmd.args.size() < 2) {
        rc = kErrCommand;
        why = Reason(Why::DeleteArguments);
    } else {
        std::vector<std::string> members(cmd.args.begin() + 1, cmd.args.end());
        rc = f.remove(cmd.args[0], members, why);
    }
    PutText(output, size, rc == kOk ? std::string() : OneLine(std::string(f.kind) + ": " + why));
    return rc;
}

}  // namespace

namespace {
std::atomic<std::size_t> g_extractWindow{0};
// Entries listed at a time: a few thousand entries take a few MiB, and loading a window costs
// about what listing its entries did in one walk.
constexpr std::size_t kExtractWindow = 4096;
}  // namespace

void SetExtractWindow(std::size_t entries) { g_extractWindow.store(entries); }

std::size_t ExtractWindow() {
    const std::size_t n = g_extractWindow.load();
    return n == 0 ? kExtractWindow : n;
}

std::vector<std::size_t> MatchMember(const EntryList& entries, const std::string& member) {
    return MemberIndex(entries).Match(member);
}

MemberIndex::MemberIndex(const EntryList& entries) : entries_(entries), byName_(entries.size()) {
    for (std::size_t i = 0; i < byName_.size(); ++i) byName_[i] = i;
    std::stable_sort(byName_.begin(), byName_.end(),
                     [&](std::size_t a, std::size_t b) { return entries_[a].name < entries_[b].name; });
}

std::vector<std::size_t> MemberIndex::Match(const std::string& argument) const {
    // Listed names are in NFC; an argument typed or pasted in NFD names the same member.
    const std::string member = NormalizeNfc(argument);
    auto before = [&](std::size_t i, std::string_view key) { return std::string_view(entries_[i].name) < key; };
    std::vector<std::size_t> hits;
    bool folder = false;
    auto it = std::lower_bound(byName_.begin(), byName_.end(), std::string_view(member), before);
    for (; it != byName_.end() && entries_[*it].name == member; ++it) {
        hits.push_back(*it);
        if (entries_[*it].type == EntryType::Folder) folder = true;
    }
    if (folder) {
        // Everything stored below the folder sorts together, right after names equal to its prefix.
        const std::string prefix = member + "/";
        it = std::lower_bound(byName_.begin(), byName_.end(), std::string_view(prefix), before);
        for (; it != byName_.end() && entries_[*it].name.compare(0, prefix.size(), prefix) == 0; ++it)
            hits.push_back(*it);
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

int GetPrintSize(std::uint64_t* size) {
    const std::int64_t printed = t_printed;
    if (size) *size = printed < 0 ? 0 : static_cast<std::uint64_t>(printed);
    return printed < 0 ? kErrCommand : kOk;
}

int RunCommand(const Format& f, const char* cmdLine, char* output, std::uint32_t size) {
    t_printed = -1;
    try {
        if (output && size > 0) output[0] = '\0';
        Command cmd;
        std::string why;
        const bool parsed = ParseCommand(cmdLine, cmd, why) && CheckSwitches(cmd, why);
        const bool print = parsed && SameWord(cmd.word, f.printWord);
        const bool extract = parsed && SameWord(cmd.word, f.extractWord);
        const bool test = parsed && SameWord(cmd.word, f.testWord);
        const bool remove = parsed && f.deleteWord && f.remove && SameWord(cmd.word, f.deleteWord);
        if (!parsed || !CheckPassword(f, cmd, print || extract || test, why)) {
            PutText(output, size, OneLine(std::string(f.kind) + ": " + why));
            return kErrCommand;
        }
        if (print) return RunPrint(f, cmd, output, size);
        if (extract) return RunExtract(f, cmd, output, size, false);
        if (test) return RunExtract(f, cmd, output, size, true);
        if (remove) return RunDelete(f, cmd, output, size);
        PutText(output, size, OneLine(std::string(f.kind) + ": " + Reason(Why::UnknownCommand, {cmd.word})));
        return kErrCommand;
    } catch (const std::bad_alloc&) {
        PutText(output, size, std::string(f.kind) + ": " + Reason(Why::OutOfMemory));
        return kErrInternal;
    } catch (...) {
        PutText(output, size, std::string(f.kind) + ": " + Reason(Why::InternalError));
        return kErrInternal;
    }
}

int TestArchive(const Format& f, const std::string& path, std::string& reason) {
    auto reader = f.create();
    int rc = reader->Open(path, reason);
    if (rc != kOk) return rc;
    int result = kOk;
    for (std::size_t i = 0; i < reader->Entries().size(); ++i) {
        if (reader->Entries()[i].type != EntryType::File) continue;
        NullSink sink;
        std::string why;
        rc = reader->Decode(i, sink, why);
        if (rc != kOk && result == kOk) {
            result = rc;
            reason = ShownName(reader->Entries()[i].name) + ": " + why;
        }
    }
    if (result == kOk && !reader->Damage().empty()) {
        result = kErrFormat;
        reason = reader->Damage();
    }
    return result;
}

}  // namespace arc
