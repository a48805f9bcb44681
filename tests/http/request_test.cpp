#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <ctime>

#include "tests/http/twins.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace corvenna::test {
namespace {

// Whole header blocks, byte for byte, and bodies.
class RequestBytes : public Twins {};
CORVENNA_BOTH_TWINS(RequestBytes);

constexpr char kUser[] = "gate";
constexpr char kPassword[] = "pass word";
constexpr char kBasic[] = "Authorization: Basic Z2F0ZTpwYXNzIHdvcmQ=";

/// The one request that a call makes.
template <class Call>
Request TheRequestOf(const ScriptedServer &server, const Call &call) {
    SetHttps("", kUser, kPassword);
    call();
    return server.WaitForRequests(1)[0];
}

TEST_P(RequestBytes, GetAcceptsItsFormatAndSendsNoCredentials) {
    constexpr const char *kFormats[][2] = {{"json", "Accept:application/json;"},
                                           {"jsonx", "Accept:application/json;"},
                                           {"xml", "Accept:application/xml;"},
                                           {"xmlfoo", "Accept:application/xml;"},
                                           {"yaml", "Accept: */*"},
                                           {"JSON", "Accept: */*"},
                                           {"", "Accept: */*"}};
    for (const auto &[format, accept] : kFormats) {
        ScriptedServer server(client().protocol);
        auto frame = MemoryFrame(server.Url("/calldata/SN1"), "GET", "unused", format);
        const Request request = TheRequestOf(server, [&] { client().get(&frame); });
        EXPECT_EQ(request.head, Block({"GET /calldata/SN1 HTTP/1.1", HostLine(server), accept}));
        EXPECT_EQ(request.body, "");
    }
}

TEST_P(RequestBytes, PostSendsTheBodyAndOverHttpsTheCredentials) {
    ScriptedServer server(client().protocol);
    auto frame = MemoryFrame(server.Url("/gateway"), "POST", "{\"a\":1}");
    const Request request = TheRequestOf(server, [&] { client().post(&frame); });
    std::vector<std::string> lines = {"POST /gateway HTTP/1.1", HostLine(server)};
    if (IsHttps()) {
        lines.emplace_back(kBasic);
    }
    lines.insert(lines.end(), {"Accept: */*", "Content-Type:application/json;charset=UTF-8",
                               "Content-Length: 7"});
    EXPECT_EQ(request.head, Block(lines));
    EXPECT_EQ(request.body, "{\"a\":1}");
}

TEST_P(RequestBytes, PutSendsItsBodyUnderItsVerb) {
    ScriptedServer server(client().protocol);
    auto frame = MemoryFrame(server.Url("/downfile/SN1"), "PUT", "<a/>", "xml");
    const Request request = TheRequestOf(server, [&] { client().put(&frame); });
    EXPECT_EQ(request.head,
              Block({"PUT /downfile/SN1 HTTP/1.1", HostLine(server), "Accept: */*",
                     "Content-Type:application/xml;charset=UTF-8", "Content-Length: 4"}));
    EXPECT_EQ(request.body, "<a/>");
}

TEST_P(RequestBytes, DeleteSendsItsBodyUnderItsVerb) {
    ScriptedServer server(client().protocol);
    server.Next(Reply(204));
    auto frame = MemoryFrame(server.Url("/calldata/SN1"), "DELETE", "[]", "jsonfoo");
    const Request request = TheRequestOf(server, [&] { client().remove(&frame); });
    EXPECT_EQ(request.head,
              Block({"DELETE /calldata/SN1 HTTP/1.1", HostLine(server), "Accept: */*",
                     "Content-Type:application/json;charset=UTF-8", "Content-Length: 2"}));
    EXPECT_EQ(request.body, "[]");
}

TEST_P(RequestBytes, TheCompressSettingAddsItsHeaderToEveryBody) {
    SetCompress(true);
    ScriptedServer server(client().protocol);
    server.Otherwise(
        [](const Request &request) { return Reply(request.method == "DELETE" ? 204 : 200); });
    const std::string deflated("x\x9c\0\xff\r\n", 6);
    for (const char *method : {"POST", "PUT", "DELETE"}) {
        auto frame = MemoryFrame(server.Url("/"), method, deflated);
        EXPECT_EQ(client().upload(&frame), 0);
        const Request request = server.Requests().back();
        const std::vector<std::string> last = {"Accept: */*",
                                               "Content-Type:application/json;charset=UTF-8",
                                               "Content-Encoding: deflate", "Content-Length: 6"};
        ASSERT_GE(request.headers.size(), last.size());
        EXPECT_EQ(std::vector<std::string>(request.headers.end() - 4, request.headers.end()), last);
        EXPECT_EQ(request.body, deflated);
    }
    auto frame = MemoryFrame(server.Url("/"), "GET");
    EXPECT_EQ(client().get(&frame), 0);
    EXPECT_FALSE(server.Requests().back().HasHeader("Content-Encoding"));
}

TEST_P(RequestBytes, AnUnknownFormatGoesOutWithLibcurlsOwnHeaders) {
    SetCompress(true);
    for (const char *format : {"yaml", "", "JSON", "xm", "jso"}) {
        ScriptedServer server(client().protocol);
        auto frame = MemoryFrame(server.Url("/g"), "PUT", "abc", format);
        const Request request = TheRequestOf(server, [&] { client().put(&frame); });
        EXPECT_EQ(request.head,
                  Block({"PUT /g HTTP/1.1", HostLine(server), "Accept: */*", "Content-Length: 3",
                         "Content-Type: application/x-www-form-urlencoded"}));
    }
}

TEST_P(RequestBytes, AnEmptyBodyIsAnEmptyBody) {
    ScriptedServer server(client().protocol);
    auto frame = MemoryFrame(server.Url("/g"), "PUT");
    const Request request = TheRequestOf(server, [&] { client().put(&frame); });
    EXPECT_EQ(request.Header("Content-Length"), "0");
    EXPECT_TRUE(request.complete);
}

// ---- File uploads ----

/// "XVane-Time: N" where the present second was N at some moment of the call.
void ExpectPresentTime(const std::string &line, std::time_t before, std::time_t after) {
    const std::string name = "XVane-Time: ";
    ASSERT_EQ(line.substr(0, name.size()), name);
    const long sent = std::strtol(line.c_str() + name.size(), nullptr, 10);
    EXPECT_EQ(line, name + std::to_string(sent));
    EXPECT_GE(sent, static_cast<long>(before));
    EXPECT_LE(sent, static_cast<long>(after));
}

TEST_P(RequestBytes, RealDataCarriesItsTime) {
    WriteFile("/tmp/S1.json", "{\"values\":[]}");
    ScriptedServer server(client().protocol);
    auto frame = FileFrame(server.Url("/realdata/SN1"), "/tmp/S1.json");
    int httpCode = 0;
    const std::time_t before = std::time(nullptr);
    Request request = TheRequestOf(server, [&] { client().realData(&frame, &httpCode); });
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(request.headers.size(), 5U);
    ExpectPresentTime(request.headers[3], before, after);
    EXPECT_EQ(request.head, Block({"POST /realdata/SN1 HTTP/1.1", HostLine(server), "Accept: */*",
                                   "Content-Type:application/json;charset=UTF-8",
                                   request.headers[3], "Content-Length: 13"}));
    EXPECT_EQ(request.body, "{\"values\":[]}");
}

TEST_P(RequestBytes, AlarmDataCarriesNoTime) {
    WriteFile("/tmp/T1.xml", "<alarms/>");
    ScriptedServer server(client().protocol);
    auto frame = FileFrame(server.Url("/alarmdata/SN1"), "/tmp/T1.xml", "xml");
    const Request request = TheRequestOf(server, [&] { client().alarmData(&frame); });
    EXPECT_EQ(request.head,
              Block({"POST /alarmdata/SN1 HTTP/1.1", HostLine(server), "Accept: */*",
                     "Content-Type:application/xml;charset=UTF-8", "Content-Length: 9"}));
    EXPECT_EQ(request.body, "<alarms/>");
}

TEST_P(RequestBytes, EveryFileFormatButXmlCountsAsJson) {
    constexpr const char *kFormats[][2] = {
        {"xml", "xml"}, {"xmlz", "xml"}, {"json", "json"}, {"yaml", "json"}, {"", "json"}};
    WriteFile("/tmp/S1", "x");
    ScriptedServer server(client().protocol);
    for (const auto &[format, content] : kFormats) {
        auto frame = FileFrame(server.Url("/"), "/tmp/S1", format);
        EXPECT_EQ(client().alarmData(&frame), 0);
        EXPECT_EQ(server.Requests().back().Header("Content-Type"),
                  "application/" + std::string(content) + ";charset=UTF-8")
            << format;
    }
}

TEST_P(RequestBytes, ThePathSaysWhetherAFileIsDeflated) {
    constexpr struct {
        const char *path;
        const char *encoding;
    } kPaths[] = {
        {"/tmp/S.json", ""},        {"/tmp/S.jsonz", "deflate"},        {"/tmp/S.xml", ""},
        {"/tmp/S.xmlz", "deflate"}, {"/tmp/jsonz/S.txt", "deflate"},    {"/tmp/Sjsonz", "deflate"},
        {"/tmp/Sxmlz", ""},         {"/tmp/a.xmlz.d/S.txt", "deflate"}, {"/tmp/S.JSONZ", ""}};
    SetCompress(false);
    ScriptedServer server(client().protocol);
    for (const auto &row : kPaths) {
        WriteFile(row.path, "x");
        auto frame = FileFrame(server.Url("/"), row.path);
        int httpCode = 0;
        EXPECT_EQ(client().realData(&frame, &httpCode), 0);
        EXPECT_EQ(server.Requests().back().Header("Content-Encoding"), row.encoding) << row.path;
        EXPECT_EQ(client().alarmData(&frame), 0);
        EXPECT_EQ(server.Requests().back().Header("Content-Encoding"), row.encoding) << row.path;
    }
}

TEST_P(RequestBytes, TheCompressSettingDoesNotTouchFileUploads) {
    SetCompress(true);
    WriteFile("/tmp/S.json", "x");
    ScriptedServer server(client().protocol);
    auto frame = FileFrame(server.Url("/"), "/tmp/S.json");
    EXPECT_EQ(client().alarmData(&frame), 0);
    EXPECT_FALSE(server.Requests().back().HasHeader("Content-Encoding"));
}

TEST_P(RequestBytes, ADownloadOfANewFileAsksForAllOfIt) {
    ScriptedServer server(client().protocol);
    auto frame = FileFrame(server.Url("/files/new"), "/tmp/new");
    const Request request = TheRequestOf(server, [&] { client().download(&frame); });
    EXPECT_EQ(request.head, Block({"GET /files/new HTTP/1.1", HostLine(server), "Accept: */*"}));
}

TEST_P(RequestBytes, ADownloadResumesWhereTheFileEnds) {
    WriteFile("/tmp/part", std::string(1000, 'x'));
    ScriptedServer server(client().protocol);
    auto frame = FileFrame(server.Url("/files/part"), "/tmp/part");
    const Request request = TheRequestOf(server, [&] { client().download(&frame); });
    EXPECT_EQ(request.head, Block({"GET /files/part HTTP/1.1", HostLine(server),
                                   "Range: bytes=1000-", "Accept: */*"}));
}

// ---- Cookies and credentials of the HTTPS client ----

TEST(HttpsCookies, AStoredCookieGoesWithTheNextRequest) {
    ScriptedServer server(Protocol::kHttps);
    server.Next(Reply(200, "", {"Set-Cookie: session=abc; Max-Age=1000"}));
    auto frame = MemoryFrame(server.Url("/"), "GET");
    EXPECT_EQ(kHttpsTwin.get(&frame), 0);
    EXPECT_FALSE(server.Requests()[0].HasHeader("Cookie"));
    EXPECT_NE(ReadFile("/tmp/dev-web.cookie").find("session\tabc"), std::string::npos);
    WriteFile("/tmp/S.json", "x");
    auto file = FileFrame(server.Url("/"), "/tmp/S.json");
    int httpCode = 0;
    server.Otherwise(
        [](const Request &request) { return Reply(request.method == "DELETE" ? 204 : 200); });
    EXPECT_EQ(kHttpsTwin.get(&frame), 0);
    EXPECT_EQ(kHttpsTwin.post(&frame), 0);
    EXPECT_EQ(kHttpsTwin.put(&frame), 0);
    EXPECT_EQ(kHttpsTwin.remove(&frame), 0);
    EXPECT_EQ(kHttpsTwin.realData(&file, &httpCode), 0);
    EXPECT_EQ(kHttpsTwin.alarmData(&file), 0);
    const auto requests = server.WaitForRequests(7);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].Header("Cookie"), "session=abc") << requests[i].line;
    }
}

TEST(HttpsCookies, DownloadsSendAndKeepNone) {
    ScriptedServer server(Protocol::kHttps);
    server.Next(Reply(200, "", {"Set-Cookie: session=abc; Max-Age=1000"}));
    server.Next(Reply(200, "", {"Set-Cookie: other=def; Max-Age=1000"}));
    auto frame = MemoryFrame(server.Url("/"), "GET");
    EXPECT_EQ(kHttpsTwin.get(&frame), 0);
    auto file = FileFrame(server.Url("/"), "/tmp/file");
    EXPECT_EQ(kHttpsTwin.download(&file), 0);
    EXPECT_FALSE(server.Requests()[1].HasHeader("Cookie"));
    EXPECT_EQ(ReadFile("/tmp/dev-web.cookie").find("other"), std::string::npos);
}

std::ptrdiff_t CountOf(const LogEntry &entry, const std::vector<LogEntry> &entries) {
    return std::count(entries.begin(), entries.end(), entry);
}

TEST(HttpsCookies, AreDoneWithoutWhereTheirStoreIsAPipeOrADevice) {
    ScriptedServer server(Protocol::kHttps);
    server.Otherwise([](const Request &request) {
        return Reply(request.method == "DELETE" ? 204 : 200, "",
                     {"Set-Cookie: session=abc; Max-Age=1000"});
    });
    WriteFile("/tmp/S.json", "x");
    const LogEntry without{5, "/tmp/dev-web.cookie is no file, the request goes without cookies"};
    int (*const makers[])() = {[] { return mkfifo("/tmp/dev-web.cookie", 0600); },
                               [] { return symlink("/dev/zero", "/tmp/dev-web.cookie"); }};
    for (const auto make : makers) {
        ASSERT_EQ(make(), 0);
        auto frame = MemoryFrame(server.Url("/"), "GET");
        auto file = FileFrame(server.Url("/"), "/tmp/S.json");
        int httpCode = 0;
        const LogCapture log;
        EXPECT_EQ(kHttpsTwin.get(&frame), 0);
        EXPECT_EQ(kHttpsTwin.post(&frame), 0);
        EXPECT_EQ(kHttpsTwin.put(&frame), 0);
        EXPECT_EQ(kHttpsTwin.remove(&frame), 0);
        EXPECT_EQ(kHttpsTwin.realData(&file, &httpCode), 0);
        EXPECT_EQ(kHttpsTwin.alarmData(&file), 0);
        EXPECT_EQ(6, CountOf(without, log.Text()));
        ASSERT_EQ(unlink("/tmp/dev-web.cookie"), 0);
    }
    for (const Request &request : server.WaitForRequests(12)) {
        EXPECT_FALSE(request.HasHeader("Cookie")) << request.line;
    }
}

TEST(HttpCookies, AreNeitherStoredNorSent) {
    ScriptedServer server;
    server.Next(Reply(200, "", {"Set-Cookie: session=abc; Max-Age=1000"}));
    auto frame = MemoryFrame(server.Url("/"), "GET");
    EXPECT_EQ(kHttpTwin.get(&frame), 0);
    EXPECT_EQ(kHttpTwin.get(&frame), 0);
    EXPECT_FALSE(server.Requests()[1].HasHeader("Cookie"));
    for (const std::string &name : ListFolder("/tmp")) {
        EXPECT_NE(name, "dev-web.cookie");
    }
}

TEST(HttpsCredentials, GoWithPostOnly) {
    SetHttps("/nowhere/ca.pem", std::string(62, 'u'), std::string(62, 'p'));
    ScriptedServer server(Protocol::kHttps);
    WriteFile("/tmp/S.json", "x");
    auto memory = MemoryFrame(server.Url("/"), "POST", "b");
    auto file = FileFrame(server.Url("/"), "/tmp/S.json");
    int httpCode = 0;
    kHttpsTwin.get(&memory);
    kHttpsTwin.put(&memory);
    kHttpsTwin.remove(&memory);
    kHttpsTwin.realData(&file, &httpCode);
    kHttpsTwin.alarmData(&file);
    kHttpsTwin.download(&file);
    kHttpsTwin.post(&memory);
    const auto requests = server.WaitForRequests(7);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_FALSE(requests[i].HasHeader("Authorization")) << requests[i].line;
    }
    // Whole at their longest: 125 bytes are 168 characters of Base64.
    EXPECT_EQ(requests[6].Header("Authorization").size(), std::string("Basic ").size() + 168);
}

}  // namespace
}  // namespace corvenna::test
