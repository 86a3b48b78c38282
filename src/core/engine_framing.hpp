#pragma once
// Frames between the host and the engine child: a 4-byte unsigned big-endian length, then
// that many bytes of UTF-8 JSON, or of a binary data frame for a data load.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbra::engine {

// Far above any real message (a data load is ~100 MB); a larger length means a broken stream.
inline constexpr uint32_t kMaxFrame = 1u << 30;

std::array<unsigned char, 4> frame_header(uint32_t length);
uint32_t frame_length(std::span<const unsigned char, 4> header);

struct SourceFile {
    std::string_view name;  // "engine.py"
    std::string_view text;
};

// {"kind":"boot","sources":{"engine.py":"…",…}}, with "cache": the folder where the child
// keeps the sources compiled, when one is given.
std::string boot_frame(std::span<const SourceFile> sources, std::string_view cache = {});

struct BootAnswer {
    bool ok = false;
    std::string error;
    std::string library;  // the Python library the child could not import, when that was it
};
BootAnswer parse_boot_answer(std::string_view frame);

// A data load in binary: "NBDF", the request id and the JSON header's byte length (u32
// little-endian each), four zero bytes, the header, then the columns' bytes.
inline constexpr std::string_view kDataFrameMagic = "NBDF";
inline constexpr size_t kDataFramePrefix = 16;
inline constexpr uint32_t kNoFrameId = 0xffffffff;
bool is_data_frame(std::string_view request);

// A data frame larger than one request crosses in pieces, each its own request and frame:
// "NBDP", the request id, the piece's index and the number of pieces (u32 little-endian
// each), the offset of the piece's bytes in the whole frame and the whole frame's length
// (u64 little-endian each), then the bytes. The engine puts the frame together and loads
// it when the last piece has come.
inline constexpr std::string_view kDataPieceMagic = "NBDP";
// The whole frame pieces may announce: the largest data set the page opens (250,000,000
// numeric cells) fits; a larger total is refused before the engine makes room for it.
inline constexpr uint64_t kMaxDataFrame = uint64_t{2} << 30;
inline constexpr size_t kDataPiecePrefix = 32;
struct DataPiece {
    uint32_t id = 0;
    uint32_t index = 0;
    uint32_t count = 0;
    uint64_t offset = 0;
    uint64_t total = 0;
    size_t size = 0;  // the piece's own bytes, after the prefix

    bool last() const { return index + 1 == count; }
};
// The piece's prefix; nullopt for any other request, or a prefix that cannot be one.
std::optional<DataPiece> data_piece(std::string_view request);
std::string data_piece_prefix(const DataPiece& piece);

// The request's top-level "id" as JSON text ("7"), read without parsing the rest of the
// body (for a data frame, from its prefix); nullopt when the body does not open as an
// object with an id first found.
std::optional<std::string> request_id(std::string_view request);

// Whether a request is a data load (a data frame, or "kind":"loadData"), and whether a reply reports
// success ("ok":true); both read only the body's head.
bool is_data_load(std::string_view request);
bool is_success(std::string_view reply);

// {"id":<id or null>,"ok":false,"error":"…"}
std::string error_reply(const std::optional<std::string>& id, std::string_view error);

// A failure of the host's own part of a request (the child could not start, ended, sent
// nothing readable): a key the page says in its own language, the values that sentence
// names, and the same in Chinese for standard error and for a page that knows no key.
struct HostProblem {
    std::string key;
    std::string text;
    std::vector<std::pair<std::string, std::string>> params;
};
// The error reply with "host": {"key": …, and the params}.
std::string error_reply(const std::optional<std::string>& id, const HostProblem& problem);

// The reply to a request that was stopped on purpose: an error reply marked "stopped".
std::string stopped_reply(const std::optional<std::string>& id);

// {"kind":"loadKept","key":K}: load the data frame the page kept in the host under key K.
// The key, for such a request; read from the body's head only.
std::optional<uint32_t> kept_load_key(std::string_view request);
// The reply when the host holds no kept frame of that key: an error reply marked "notKept",
// after which the page sends the frame itself.
std::string not_kept_reply(const std::optional<std::string>& id);

// The same reply under another request id; nullopt when it is not a reply object.
std::optional<std::string> with_reply_id(std::string_view reply, const std::string& id);

// The child's marker for a request that gets no reply: {"id":…,"noReply":true}.
bool is_no_reply(std::string_view frame);

}  // namespace nimbra::engine
