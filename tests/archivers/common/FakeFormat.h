#pragma once
// An in-memory format for testing the shared command layer and the extraction writer: each
// entry carries its bytes and whether decoding it should fail half-way.
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Format.h"

namespace fake {

struct Item {
    arc::Entry entry;
    std::string data;
    bool failHalfway = false;  // writes half the data, then reports a check value error
};

inline std::vector<Item>& Items() {
    static std::vector<Item> items;
    return items;
}

// Whether new readers say they decode concurrently, and whether a reader that does not was
// ever asked to decode two entries at once.
inline bool& Concurrent() {
    static bool concurrent = false;
    return concurrent;
}
inline std::atomic<bool>& Overlapped() {
    static std::atomic<bool> overlapped{false};
    return overlapped;
}

inline Item File(const std::string& name, const std::string& data, bool fail = false) {
    Item it;
    it.entry.name = name;
    it.entry.size = data.size();
    it.entry.packed = data.size();
    it.data = data;
    it.failHalfway = fail;
    return it;
}

inline Item Folder(const std::string& name) {
    Item it;
    it.entry.name = name;
    it.entry.type = arc::EntryType::Folder;
    return it;
}

inline Item Link(const std::string& name, const std::string& target) {
    Item it;
    it.entry.name = name;
    it.entry.type = arc::EntryType::Symlink;
    it.entry.linkTarget = target;
    return it;
}

class Reader : public arc::Reader {
public:
    explicit Reader(std::vector<Item> items) : items_(std::move(items)) {
        for (auto& i : items_) entries_.push_back(i.entry);
    }
    const arc::EntryList& Entries() const override { return entries_; }
    int Decode(std::size_t index, arc::Sink& sink, std::string& reason) override {
        // A reader that does not say it decodes concurrently must never be asked to.
        if (active_.fetch_add(1) > 0 && !concurrent) Overlapped() = true;
        struct Leave {
            std::atomic<int>& n;
            ~Leave() { n.fetch_sub(1); }
        } leave{active_};
        const Item& it = items_.at(index);
        // An encrypted entry opens with the password "right" only.
        if (it.entry.encrypted && password != "right") {
            reason = password.empty() ? "暗号化されています（パスワードが必要です）" : "パスワードが違います";
            return password.empty() ? arc::kErrEncrypted : arc::kErrPassword;
        }
        std::size_t n = it.failHalfway ? it.data.size() / 2 : it.data.size();
        // Deliver in small pieces, as a real decoder does.
        for (std::size_t off = 0; off < n; off += 7) {
            std::size_t k = std::min<std::size_t>(7, n - off);
            if (!sink.Write(reinterpret_cast<const std::uint8_t*>(it.data.data() + off), k)) {
                reason = "出力先がデータを受け取りませんでした";
                return arc::kErrWrite;
            }
        }
        if (it.failHalfway) {
            reason = "CRC が一致しません";
            return arc::kErrData;
        }
        return arc::kOk;
    }
    std::string Damage() const override { return damage; }
    bool ConcurrentDecode() const override { return concurrent; }
    void SetPassword(std::string_view p) override { password = p; }
    bool HasPassword() const override { return !password.empty(); }
    std::string damage;
    std::string password;
    bool concurrent = Concurrent();

protected:
    int OpenListing(const std::string& path, std::size_t, std::string& reason) override {
        if (path == "missing") {
            reason = "書庫 missing を開けません";
            return arc::kErrOpen;
        }
        return arc::kOk;
    }

private:
    std::vector<Item> items_;
    arc::EntryList entries_;
    std::atomic<int> active_{0};
};

inline std::unique_ptr<arc::Reader> Create() { return std::make_unique<Reader>(Items()); }

inline int Remove(const std::string&, const std::vector<std::string>& members, std::string& reason) {
    reason = "removed " + std::to_string(members.size());
    return arc::kErrWrite;
}

inline const arc::Format kFormat{
    .kind = "FAKE",
    .create = &Create,
    .printWord = "p",
    .extractWord = "x",
    .deleteWord = "d",
    .remove = &Remove,
};
// The same format with passwords (as ZIP and ARJ have them).
inline const arc::Format kDecryptingFormat = [] {
    arc::Format f = kFormat;
    f.decrypts = true;
    return f;
}();

inline Item Encrypted(const std::string& name, const std::string& data) {
    Item it = File(name, data);
    it.entry.encrypted = true;
    return it;
}

}  // namespace fake
