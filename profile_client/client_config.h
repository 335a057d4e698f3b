// Where the client's two servers are, and the Digest realm that follows from them.
#pragma once

// The ports the queries use: the profile server by number, a full profile URL, the
// mapping server.
const unsigned short kProfilePort = 85;
const unsigned short kProfileUrlPort = 80;
const unsigned short kMappingPort = 84;

// Host names of the profile server and the mapping server (127 characters at most).
extern char profile_server_host[128];
extern char mapping_server_host[128];

// Sets both hosts (an empty or too long name keeps the current value) and forms the
// realm and the profile URL prefix from the profile server host.
void client_set_servers(const char* profileHost, const char* mappingHost);

// The Digest realm: contains the profile server host.
const char* client_realm();
// "http://" + profile server host + "/".
const char* client_profile_url_prefix();
