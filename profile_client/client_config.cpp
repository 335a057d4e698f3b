/*
 * Holds the two server host names and derives a Digest realm and a URL prefix from the profile
 * host; both are formatted only in client_set_servers.
 */
#include "profile_client/client_config.h"

#include <cstdio>
#include <cstring>

char profile_server_host[128] = "127.0.0.1";
char mapping_server_host[128] = "127.0.0.1";

static char g_realm[160] = "uaprofile@127.0.0.1";
static char g_url_prefix[160] = "http://127.0.0.1/";

static void set_host(char* field, const char* value) {
    // Both host fields are 128 bytes, so one sizeof serves both.
    if (value && *value && std::strlen(value) < sizeof profile_server_host)
        std::snprintf(field, sizeof profile_server_host, "%s", value);
}

void client_set_servers(const char* profileHost, const char* mappingHost) {
    set_host(profile_server_host, profileHost);
    set_host(mapping_server_host, mappingHost);
    std::snprintf(g_realm, sizeof g_realm, "uaprofile@%s", profile_server_host);
    std::snprintf(g_url_prefix, sizeof g_url_prefix, "http://%s/", profile_server_host);
}

const char* client_realm() { return g_realm; }

const char* client_profile_url_prefix() { return g_url_prefix; }
