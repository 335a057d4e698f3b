// The stand-in servers' data file (format in standin_server.cpp).
#pragma once
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace standin {

struct Subscriber {
    std::string min;
    std::string mdn;
    std::string clientId;
    std::string imsi;
    std::string model;  // bytes as in the file (EUC-KR where Korean)
};

struct Data {
    std::vector<Subscriber> subscribers;
    std::map<std::string, std::string> profileAnswers;  // MDN -> body served as it is
    std::map<std::string, std::string> mappingAnswers;  // number -> body served as it is
    std::set<std::string> hangNumbers;
    std::map<std::string, int> delayMs;
    std::map<std::string, int> statusCodes;  // number -> the HTTP status it is answered with
    // Positions in `subscribers` by key ("mdn", "clientid", "min", "imsi") and number,
    // so that thousands of subscribers cost no search. The first in the file wins.
    std::map<std::string, std::map<std::string, size_t>> index;
};

inline void indexSubscribers(Data& data) {
    for (size_t i = 0; i < data.subscribers.size(); ++i) {
        const Subscriber& s = data.subscribers[i];
        data.index["mdn"].emplace(s.mdn, i);
        data.index["clientid"].emplace(s.clientId, i);
        data.index["min"].emplace(s.min, i);
        data.index["imsi"].emplace(s.imsi, i);
    }
}

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::string trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Splits off `count` blank-separated fields; the rest of the line (trimmed) follows as
// one more field.
inline std::vector<std::string> fields(const std::string& line, size_t count) {
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() < count) {
        while (at < line.size() && isBlank(line[at])) ++at;
        if (at >= line.size()) return out;
        size_t end = at;
        while (end < line.size() && !isBlank(line[end])) ++end;
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    std::string rest = trimmed(line.substr(at));
    if (!rest.empty()) out.push_back(rest);
    return out;
}

inline std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

inline bool readWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    return true;
}

inline bool isAbsolute(const std::string& path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

inline bool fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// One line of the file; false with `error` set when it cannot be used.
inline bool takeLine(const std::string& line, const std::string& folder, Data& data, std::string& error) {
    std::vector<std::string> f = fields(line, 2);
    if (f.empty() || f[0][0] == '#') return true;
    const std::string& kind = f[0];
    if (kind == "subscriber") {
        std::vector<std::string> s = fields(line, 5);
        if (s.size() != 6) return fail(error, "subscriber needs MIN MDN CLIENTID IMSI MODEL");
        data.subscribers.push_back({s[1], s[2], s[3], s[4], s[5]});
        return true;
    }
    if (kind == "profile" || kind == "mapping") {
        if (f.size() != 3) return fail(error, kind + " needs NUMBER FILE");
        std::string path = isAbsolute(f[2]) ? f[2] : folder + f[2];
        std::string bytes;
        if (!readWhole(path, bytes)) return fail(error, "cannot read " + path);
        (kind == "profile" ? data.profileAnswers : data.mappingAnswers)[f[1]] = bytes;
        return true;
    }
    if (kind == "hang" && f.size() == 2) {
        data.hangNumbers.insert(f[1]);
        return true;
    }
    if (kind == "delay" && f.size() == 3) {
        data.delayMs[f[1]] = std::atoi(f[2].c_str());
        return true;
    }
    if (kind == "status" && f.size() == 3) {
        int code = std::atoi(f[2].c_str());
        if (code < 100 || code > 599) return fail(error, "status needs a code from 100 to 599");
        data.statusCodes[f[1]] = code;
        return true;
    }
    return fail(error, "unknown line: " + line);
}

inline bool loadData(const std::string& path, Data& data, std::string& error) {
    std::string bytes;
    if (!readWhole(path, bytes)) return fail(error, "cannot read " + path);
    std::istringstream lines(bytes);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!takeLine(line, folderOf(path), data, error)) {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    indexSubscribers(data);
    return true;
}

}  // namespace standin
