// plugin:recovery|…: the page keeps its workspace here while it runs (the data frame in
// pieces, and one record of the rest) and asks for it back after its process was lost and
// the window reloaded it.
#include "core/engine_framing.hpp"
#include "core/json_arguments.hpp"
#include "core/recovery_store.hpp"
#include "services/services.hpp"

namespace nimbra::services {

using json = nlohmann::json;

void register_recovery(ServiceHost& host, recovery::RecoveryStore& store) {
    host.router.add("plugin:recovery|keep_data", [&store](const bridge::Call& call, bridge::Respond respond) {
        auto kept = store.keep_piece(call.body);
        if (!kept) {
            respond(bridge::Reply::error(400, kept.error()));
            return;
        }
        respond(bridge::Reply::json(json{{"complete", kept.value()}}.dump()));
    });
    // Refused from its announced length: a record past the cap is never read into memory.
    host.router.add("plugin:recovery|keep_record", [&store](const bridge::Call& call, bridge::Respond respond) {
        auto failure = store.keep_record(call.body);
        respond(failure ? bridge::Reply::error(413, *failure) : bridge::Reply::json("null"));
    }, store.max_record());
    // What there is to restore: {"lost","dropped","data":{"key","pieces","total"} or null,"record"}.
    host.router.add("plugin:recovery|restore", [&store](const bridge::Call&, bridge::Respond respond) {
        recovery::PageState page = store.page_state();
        auto data = store.name_for_restore();
        json answer{{"lost", page.lost}, {"dropped", page.dropped}, {"record", store.record().has_value()}};
        answer["data"] = data ? json{{"key", data->key}, {"pieces", data->pieces.size()}, {"total", data->total}}
                              : json(nullptr);
        respond(bridge::Reply::json(answer.dump()));
    });
    // One kept piece's own bytes, without its prefix: {"key","index"}.
    host.router.add("plugin:recovery|restore_data", [&store](const bridge::Call& call, bridge::Respond respond) {
        auto args = json_arguments::parse_object(call.body.view());
        const json* key = args ? json_arguments::member(args.value(), "key") : nullptr;
        const json* index = args ? json_arguments::member(args.value(), "index") : nullptr;
        auto data = key && index && key->is_number_unsigned() && index->is_number_unsigned() &&
                            key->get<uint64_t>() <= UINT32_MAX
                        ? store.frame_to_read(key->get<uint32_t>(), index->get<size_t>())
                        : nullptr;
        if (!data) {
            respond(bridge::Reply::error(404, "no such kept piece"));
            return;
        }
        std::string_view piece = data->pieces[index->get<size_t>()].view();
        respond(bridge::Reply::bytes(std::string(piece.substr(engine::kDataPiecePrefix))));
    });
    host.router.add("plugin:recovery|restore_record", [&store](const bridge::Call&, bridge::Respond respond) {
        auto record = store.record();
        respond(bridge::Reply::json(record ? std::string(record->view()) : std::string("null")));
    });
    // The page is back and running: the next loss starts the count of lost pages afresh.
    host.router.add("plugin:recovery|settled", [&store](const bridge::Call&, bridge::Respond respond) {
        store.page_settled();
        respond(bridge::Reply::json("null"));
    });
}

}  // namespace nimbra::services
