// The backup server's request handling, as the HTTP side calls it (admission
// on the headers, then SyncService::handle), over a SQLite store that holds a
// few rows, tombstones, devices and leases. Every input starts from a fresh
// copy of that store, so a crash found once repeats.
//
// Input: byte 0 chooses the request, byte 1 holds flags, the rest is the body
// of a POST or newline-separated fields of a GET:
//   0 push (body)                 1 pull (since, device_id, X-Sync-Page-Rows)
//   2 lease (body)                3 device (body)
//   4 full page (after, X-Sync-Page-Rows)   5 full download
//   6 any method and path (method, path, body)   7 health with the key
// Flags: bit 0 the earlier wire form; bit 1 X-Sync-Count: 1; bit 2 the
// device named by X-Device-Id only; bit 3 no "since" or "after" at all.
//
// Invariants: nothing escapes handle(); every answer is 2xx or 4xx (the store
// is a healthy local file, so a 5xx means bad input reached a fault) with a
// JSON object as body, an error answer naming its error; a refused push,
// lease or device request stores nothing; after a write that was taken, the
// full download, a pull and a page still answer 200 with JSON.
#include "fuzz_input.h"

#include "storage.h"
#include "sync_service.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kavu::server;
using kavu::fuzz::broken;

namespace {

constexpr const char* kKey = "fuzz-office-key";
// 2026-03-05 09:07:00 in Kampala.
constexpr int64_t kNowMs = 1772690820000;

Request keyed(const std::string& method, const std::string& path, const std::string& device)
{
    Request r;
    r.method = method;
    r.path = path;
    r.headers = {{"x-api-key", kKey}, {"content-type", "application/json"}};
    if (!device.empty())
        r.headers["x-device-id"] = device;
    return r;
}

Request post(const std::string& path, const std::string& body)
{
    Request r = keyed("POST", path, "desk-fuzz");
    r.body = body;
    return r;
}

// What a store holds before the input's request: rows of several tables from
// two desktops (one row merged by column), a deleted dependant, two devices
// and a leased series. Requests then meet stored rows, not an empty store.
void seed(const std::shared_ptr<Storage>& store)
{
    ServiceSettings settings;
    settings.apiKey = kKey;
    SyncService service(store, settings, [] { return kNowMs - 60000; });
    const char* requests[][2] = {
        {"/api/sync/device", R"({"device_id":"desk-a","device_number":3})"},
        {"/api/sync/device", R"({"device_id":"desk-b"})"},
        {"/api/sync/lease",
         R"({"device_id":"desk-a","series":"RCP-2026-","count":20,"floor":41})"},
        {"/api/sync/push",
         R"({"device_id":"desk-a","records":{"facilities":[{"id":3000000001,"facility_code":"FAC-001","name":"Bwera Health Centre","district":"Kasese","facility_type":"HC_IV","is_active":1,"updated_at":1772600000,"synced_at":null}],"members":[{"id":3000000001,"member_id":"KAVU-2026-0001","full_name":"Amina Kato","phone":"0772000001","district":"Kasese","tier":"PLUS_2","total_paid":50000,"annual_contribution":120000,"cover_activated":0,"status":"PENDING","updated_at":1772600000,"synced_at":null,"origin_device":"desk-a"}],"dependants":[{"id":3000000001,"member_id":3000000001,"full_name":"Kato Jr","relationship":"CHILD","updated_at":1772600000},{"id":3000000002,"member_id":3000000001,"full_name":"Babirye","relationship":"SPOUSE","updated_at":1772600000}],"contributions":[{"id":3000000001,"member_id":3000000001,"receipt_number":"RCP-2026-0042","amount":50000,"updated_at":1772600000}],"scheme_settings":[{"key":"scheme_config","value":"{}","updated_at":1772600000}]}})"},
        {"/api/sync/push",
         R"({"device_id":"desk-b","base":2,"records":{"members":[{"id":3000000001,"phone":"0772999999","total_paid":50000,"updated_at":1772600100}]},"changed":{"members":{"3000000001":{"columns":["phone"],"base":2}}},"increments":{"members":{"3000000001":{"total_paid":{"3000000007":10000}}}},"tombstones":{"dependants":[{"id":3000000002,"deleted_at":1772600100}]}})"},
        {"/api/sync/push",
         R"({"device_id":"desk-b","records":{"claims":[{"id":4000000001,"claim_ref":"CLM-2026-0003","member_id":3000000001,"facility_id":3000000001,"claim_type":"OPD","amount":20000,"status":"PENDING","updated_at":1772600200}]}})"},
    };
    for (const auto& [path, body] : requests) {
        const Response r = service.handle(post(path, body));
        if (r.status != 200)
            broken(std::string("the seed request to ") + path + " was refused", r.body);
    }
}

// What a refused request must leave as it was.
struct StoreMark {
    int64_t cursor = 0;
    int64_t count = 0;
    size_t losers = 0;
    bool operator==(const StoreMark&) const = default;
};

StoreMark markOf(Storage& store)
{
    return {store.allAfter(0, 0).cursor, store.countAfter(0, {}), store.losers().size()};
}

struct Fixture {
    kavu::fuzz::ScratchFolder folder;
    std::string templatePath = folder.file("template.sqlite");
    std::string workPath = folder.file("store.sqlite");

    Fixture()
    {
        {
            std::shared_ptr<Storage> store = openSqliteStorage(templatePath);
            seed(store);
        }  // closed: its write-ahead log is folded into the file
    }

    std::shared_ptr<Storage> freshStore() const
    {
        std::filesystem::remove(workPath + "-wal");
        std::filesystem::remove(workPath + "-shm");
        if (!kavu::fuzz::copyFile(templatePath, workPath))
            broken("cannot copy the template store");
        return openSqliteStorage(workPath);
    }
};

Request requestFor(const kavu::fuzz::Input& input)
{
    const bool noParameter = input.flag(3);
    switch (input.choice % 8) {
    case 0:
        return post("/api/sync/push", std::string(input.rest));
    case 1: {
        const auto f = input.fields(3);
        Request r = keyed("GET", "/api/sync/pull", input.flag(2) ? f[1] : std::string());
        if (!noParameter)
            r.query["since"] = f[0];
        if (!input.flag(2))
            r.query["device_id"] = f[1];
        if (!f[2].empty())
            r.headers["x-sync-page-rows"] = f[2];
        return r;
    }
    case 2:
        return post("/api/sync/lease", std::string(input.rest));
    case 3:
        return post("/api/sync/device", std::string(input.rest));
    case 4: {
        const auto f = input.fields(2);
        Request r = keyed("GET", kFullPagePath, {});
        if (!noParameter)
            r.query["after"] = f[0];
        if (!f[1].empty())
            r.headers["x-sync-page-rows"] = f[1];
        return r;
    }
    case 5:
        return keyed("GET", "/api/sync/full", {});
    case 6: {
        const auto f = input.fields(3);
        Request r = keyed(f[0], f[1], "desk-fuzz");
        r.body = f[2];
        return r;
    }
    default:
        return keyed("GET", "/api/health", {});
    }
}

void checkAnswer(const Request& request, const Response& response)
{
    const std::string where = request.method + " " + request.path;
    if (!((response.status >= 200 && response.status < 300) ||
          (response.status >= 400 && response.status < 500)))
        broken(where + " answered " + std::to_string(response.status), response.body);
    nlohmann::json body;
    try {
        body = nlohmann::json::parse(response.body);
    } catch (const nlohmann::json::exception& e) {
        broken(where + " answered a body that is not JSON: " + e.what(), response.body);
    }
    if (!body.is_object())
        broken(where + " answered JSON that is not an object", response.body);
    if (response.status >= 400) {
        const auto error = body.find("error");
        if (error == body.end() || !error->is_string() || error->get<std::string>().empty())
            broken(where + " refused without naming the error", response.body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Fixture fixture;
    const kavu::fuzz::Input input(data, size);

    const std::shared_ptr<Storage> store = fixture.freshStore();
    ServiceSettings settings;
    settings.apiKey = kKey;
    settings.wireForm = input.flag(0) ? 1 : 2;
    SyncService service(store, settings, [] { return kNowMs; });

    Request request = requestFor(input);
    if (input.flag(1))
        request.headers["x-sync-count"] = "1";

    // As the HTTP side does: admission on the headers, then the whole request.
    Request headersOnly = request;
    headersOnly.body.clear();
    if (const auto refused = service.admit(headersOnly, "127.0.0.1"))
        broken("a request with the right key was not admitted", refused->body);

    const StoreMark before = markOf(*store);
    Response response;
    try {
        response = service.handle(request);
    } catch (const std::exception& e) {
        // The HTTP side would answer 500 for anything that escapes.
        broken(std::string("an exception escaped the handling: ") + e.what());
    }
    checkAnswer(request, response);

    const bool writes = request.method == "POST" &&
                        (request.path == "/api/sync/push" || request.path == "/api/sync/lease" ||
                         request.path == "/api/sync/device");
    if (writes && response.status >= 400 && !(markOf(*store) == before))
        broken("a refused " + request.path + " changed the store", response.body);
    // What a write stored is served again as it was kept: every read after
    // it still answers 200 with JSON (the stored bodies are joined as text).
    if (writes && response.status < 300) {
        std::vector<Request> reads{keyed("GET", "/api/sync/full", {})};
        Request pullAll = keyed("GET", "/api/sync/pull", "desk-z");
        pullAll.query = {{"since", "2000-01-01T00:00:00.000"}, {"device_id", "desk-z"}};
        reads.push_back(pullAll);
        if (settings.wireForm >= 2) {  // the earlier form knows no cursors or pages
            pullAll.query["since"] = "0";
            reads.push_back(pullAll);
            Request firstPage = keyed("GET", kFullPagePath, {});
            firstPage.headers["x-sync-page-rows"] = "200";
            reads.push_back(firstPage);
        }
        for (const Request& read : reads) {
            const Response answer = service.handle(read);
            checkAnswer(read, answer);
            if (answer.status != 200)
                broken("a read after a stored write answered " + std::to_string(answer.status),
                       answer.body);
        }
    }
    return 0;
}
