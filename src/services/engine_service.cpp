// plugin:engine|request: the request bytes go to the engine child unchanged; the reply
// comes back as the child wrote it. plugin:engine|stop ends the request with the given id
// at once (and the child with it), off the queue that request waits in.
#include "core/json_arguments.hpp"
#include "engine/engine_process.hpp"
#include "services/services.hpp"

namespace nimbra::services {

using json = nlohmann::json;

void register_engine(ServiceHost& host, engine::EngineService& engine) {
    host.router.add("plugin:engine|request", [&engine](const bridge::Call& call, bridge::Respond respond) {
        engine.submit(call.body, [respond](std::string reply) { respond(bridge::Reply::json(std::move(reply))); });
    });
    host.router.add("plugin:engine|stop", [&engine](const bridge::Call& call, bridge::Respond respond) {
        auto args = json_arguments::parse_object(call.body.view());
        const json* id = args ? json_arguments::member(args.value(), "id") : nullptr;
        if (!id || !id->is_number_integer()) {
            respond(bridge::Reply::error(400, args ? std::string("stop needs the request's id") : args.error()));
            return;
        }
        engine.stop_request(id->dump());
        respond(bridge::Reply::json("null"));
    });
}

}  // namespace nimbra::services
