// The answers of the stand-in servers: profile documents (XML), mapping pages (HTML)
// and status answers, all in EUC-KR.
#pragma once
#include "standin_data.h"

#include <string>

namespace standin {

// Replaces the four markup characters &, <, > and " with entity references and copies every other
// byte unchanged. The apostrophe is left as it is; every attribute this file fills is
// double-quoted.
inline std::string xmlEscaped(const std::string& text) {
    std::string out;
    // Goes byte by byte. EUC-KR bytes are all 0x80 or above, so they never match the ASCII markup
    // characters and Korean text passes through untouched, e.g. "\xc7\xd1&B" gives
    // "\xc7\xd1&amp;B".
    for (char c : text) {
        // The output is never rescanned, so an "&" already inside a reference is escaped once more
        // rather than kept: "&lt;" becomes "&amp;lt;".
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// A profile document as the profile server writes it: the result, then one component
// per platform with its properties, the browser's as a section, and list-valued
// properties as containers of items.
inline std::string profileDocument(const Subscriber& s) {
    // The model is the rest of a data-file line and may hold markup characters, e.g. "KX<1>" is
    // written as "KX&lt;1&gt;".
    const std::string model = xmlEscaped(s.model);
    // The declared EUC-KR encoding matches the raw Korean bytes in the literals below. The escaped
    // MDN in rdf:about ends in MDN.xml, the same path the profile-URL port serves.
    return "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>\r\n"
           "<cpi:UAProfileInfo xmlns:cpi=\"http://standin.invalid/cpi#\" "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns:prf=\"http://standin.invalid/profile#\">\r\n"
           // "성공"
           "  <cpi:Result code=\"0\">\xbc\xba\xb0\xf8</cpi:Result>\r\n"
           "  <rdf:Description rdf:about=\"http://standin.invalid/UAProfile/" + xmlEscaped(s.mdn) + ".xml\">\r\n"
           "    <prf:component>\r\n"
           "      <rdf:Description rdf:ID=\"HardwarePlatform\">\r\n"
           "        <rdf:type rdf:resource=\"http://standin.invalid/profile#HardwarePlatform\"/>\r\n"
           "        <prf:Model>" + model + "</prf:Model>\r\n"
           // "한빛전자"
           "        <prf:Vendor>\xc7\xd1\xba\xfb\xc0\xfc\xc0\xda</prf:Vendor>\r\n"
           "        <prf:ScreenSize>240x320</prf:ScreenSize>\r\n"
           "      </rdf:Description>\r\n"
           "    </prf:component>\r\n"
           "    <prf:component>\r\n"
           "      <rdf:Description rdf:ID=\"SoftwarePlatform\">\r\n"
           "        <prf:CcppAccept>\r\n"
           "          <rdf:Bag>\r\n"
           "            <rdf:li>text/html</rdf:li>\r\n"
           "            <rdf:li>image/png</rdf:li>\r\n"
           "          </rdf:Bag>\r\n"
           "        </prf:CcppAccept>\r\n"
           "        <prf:CcppAccept-Charset>\r\n"
           "          <rdf:Bag>\r\n"
           "            <rdf:li rdf:resource=\"EUC-KR\"/>\r\n"
           "            <rdf:li rdf:resource=\"UTF-8\"/>\r\n"
           "          </rdf:Bag>\r\n"
           "        </prf:CcppAccept-Charset>\r\n"
           "      </rdf:Description>\r\n"
           "    </prf:component>\r\n"
           "    <prf:component>\r\n"
           "      <rdf:Description rdf:ID=\"BrowserUA\">\r\n"
           "        <rdf:Description rdf:ID=\"Browser1\">\r\n"
           // "표준 브라우저"
           "          <prf:BrowserName>\xc7\xa5\xc1\xd8 \xba\xea\xb6\xf3\xbf\xec\xc0\xfa</prf:BrowserName>\r\n"
           "          <prf:HtmlVersion>4.0</prf:HtmlVersion>\r\n"
           "        </rdf:Description>\r\n"
           "      </rdf:Description>\r\n"
           "    </prf:component>\r\n"
           "  </rdf:Description>\r\n"
           "</cpi:UAProfileInfo>\r\n";
}

// Only the value is escaped; the label goes unescaped into both the visible text and the name
// attribute, so callers pass plain names. For example, ("mdn", "0101") gives `mdn <input
// type="text" name="mdn" value="0101" readonly>` and a CRLF.
inline std::string inputLine(const char* label, const std::string& value) {
    return std::string(label) + " <input type=\"text\" name=\"" + label + "\" value=\"" + xmlEscaped(value) +
           "\" readonly>\r\n";
}

// The mapping page: one line per number, its label before the input element.
inline std::string mappingPage(const Subscriber& s) {
    // The four lines come in the fixed order min, mdn, clientid, imsi, which are the keys the
    // mapping server looks numbers up by.
    return "<html>\r\n<head><title>SearchMappingInfo</title></head>\r\n<body>\r\n"
           // "가입자 번호 정보"
           "<h3>\xb0\xa1\xc0\xd4\xc0\xda \xb9\xf8\xc8\xa3 \xc1\xa4\xba\xb8</h3>\r\n"
           "<form>\r\n" +
           inputLine("min", s.min) + inputLine("mdn", s.mdn) + inputLine("clientid", s.clientId) +
           inputLine("imsi", s.imsi) + "</form>\r\n</body>\r\n</html>\r\n";
}

// "요청하신 번호를 찾을 수 없습니다."
const char kNotFoundText[] =
    "\xbf\xe4\xc3\xbb\xc7\xcf\xbd\xc5 \xb9\xf8\xc8\xa3\xb8\xa6 \xc3\xa3\xc0\xbb \xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.";
// "인증에 실패하였습니다."
const char kUnauthorizedText[] = "\xc0\xce\xc1\xf5\xbf\xa1 \xbd\xc7\xc6\xd0\xc7\xcf\xbf\xb4\xbd\xc0\xb4\xcf\xb4\xd9.";

// The text is inserted without escaping; the callers pass fixed constants.
inline std::string errorPage(const char* text) {
    return std::string("<html><body><p>") + text + "</p></body></html>\r\n";
}

// A whole HTTP/1.0 answer.
inline std::string answer(int status, const char* reason, const std::string& contentType, const std::string& body,
                          const std::string& extraHeader = std::string()) {
    // extraHeader sits directly before Content-Type, so it must end with its own CRLF.
    // Content-Length counts bytes, so each EUC-KR character counts as two. The status always
    // starts at offset 9 ("HTTP/1.0 " is 9 bytes), which is where statusOf reads it.
    return "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\n" + extraHeader +
           "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace standin
