// plugin:engine|request: the request bytes go to the engine child unchanged; the reply
// comes back as the child wrote it.
#include "engine/engine_process.hpp"
#include "services/services.hpp"

namespace nimbra::services {

void register_engine(ServiceHost& host, engine::EngineService& engine) {
    host.router.add("plugin:engine|request", [&engine](const bridge::Call& call, bridge::Respond respond) {
        engine.submit(call.body, [respond](std::string reply) { respond(bridge::Reply::json(std::move(reply))); });
    });
}

}  // namespace nimbra::services
