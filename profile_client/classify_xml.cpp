// Classification of the flat node list of a profile document into UAProfileInfo: by
// depth and name, the result, the model, and the properties grouped by component or by
// section.
#include "profile_client/client_log.h"
#include "profile_client/text_fit.h"
#include "profile_client/ua_profile.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// "classify_xml:: 형식 오류 depth(%d), name(%s), value(%s)\n"
const char kFormatError[] = "classify_xml:: \xc7\xfc\xbd\xc4 \xbf\xc0\xb7\xf9 depth(%d), name(%s), value(%s)\n";
// "classify_xml:: 불필요 확인. depth(%d), name(%s), value(%s)\n"
const char kNeedless[] = "classify_xml:: \xba\xd2\xc7\xca\xbf\xe4 \xc8\xae\xc0\xce. depth(%d), name(%s), value(%s)\n";
// "classify_xml:: 응답이 기록의 한도를 넘었습니다.(%s)\n"
const char kTooLarge[] =
    "classify_xml:: \xc0\xc0\xb4\xe4\xc0\xcc \xb1\xe2\xb7\xcf\xc0\xc7 \xc7\xd1\xb5\xb5\xb8\xa6 "
    "\xb3\xd1\xbe\xfa\xbd\xc0\xb4\xcf\xb4\xd9.(%s)\n";

// Element count of a fixed array as an int, to compare with the int32 counters of the result.
template <typename T, size_t N>
constexpr int capacityOf(T (&)[N]) {
    return static_cast<int>(N);
}

// Walks the nodes in document order with state carried between them: comp_ holds the current
// component name, sect_ the current section name (empty outside a section), prop_ the property
// name and val_ the value gathered for the node being visited. After each node a non-empty val_ is
// stored under the section if one is open, else under the component, and then cleared. The first
// overflow stays in overflow_ and stops all further storing.
class Classifier {
public:
    explicit Classifier(UAProfileInfo* result) : result_(result) {}

    // False once something did not fit; the reason is then in overflow().
    bool visit(const XmlNode& node, const XmlNode* previous) {
        node_ = &node;
        previous_ = previous;
        switch (node.level) {
            case 1: level1(); break;
            case 2: level2(); break;
            case 3: level3(); break;
            case 4: level4(); break;
            case 5: level5(); break;
            case 6: level6(); break;
            case 7: level7(); break;
            default: break;
        }
        if (!overflow_ && val_[0]) storeValue();
        val_[0] = '\0';
        return !overflow_;
    }

    const char* overflow() const { return overflow_ ? overflow_ : ""; }

private:
    bool named(const char* name) const { return std::strcmp(node_->name, name) == 0; }
    // An element's attribute is the node just before it, at level kAttributeLevel plus the
    // element's depth.
    bool previousIsAttributeOf(int depth) const {
        return previous_ && previous_->level == kAttributeLevel + depth;
    }
    void formatError(const XmlNode* node) {
        if (node) client_log(1, kFormatError, static_cast<int>(node->level), node->name, node->value);
    }
    template <size_t N>
    void take(char (&work)[N], const char* text, const char* what) {
        if (!copy_fits(work, text) && !overflow_) overflow_ = what;
    }

    void level1() {
        // The result code comes from the attribute before Result and the message from its own
        // text; a Description at this depth passes without a log.
        if (named("Result")) {
            if (previousIsAttributeOf(1)) result_->result_code = leadingNumber(previous_->value);
            take(result_->result_msg, node_->value, "result_msg");
        } else if (!named("Description")) {
            formatError(node_);
        }
    }
    void level2() {
        if (!named("component")) formatError(node_);
    }
    void level3() {
        if (!named("Description")) return formatError(node_);
        if (!previousIsAttributeOf(3)) {
            formatError(previous_);
            return formatError(node_);
        }
        take(comp_, previous_->value, "component name");
        // A new component closes any open section and property, so later values go to this
        // component.
        sect_[0] = '\0';
        prop_[0] = '\0';
    }
    void level4() {
        if (named("Description")) {
            if (!previousIsAttributeOf(4)) {
                formatError(previous_);
                return formatError(node_);
            }
            take(sect_, previous_->value, "section name");
            prop_[0] = '\0';
            return;
        }
        if (named("type")) return;
        // Model is copied to the result and then also stored as an ordinary property.
        if (named("Model")) take(result_->model, node_->value, "model");
        takeProperty();
    }
    void level5() {
        if (named("type")) return;
        if (sect_[0]) takeProperty();
        // Without an open section, this attribute's value goes to the property last named at depth
        // 4.
        if (previousIsAttributeOf(5)) take(val_, previous_->value, "value");
    }
    void level6() {
        // The value comes from the attribute before the node, else from the node's own text; a
        // node with neither is logged at level 3 and adds nothing.
        if (previousIsAttributeOf(6)) {
            take(val_, previous_->value, "value");
        } else if (node_->value[0]) {
            take(val_, node_->value, "value");
        } else {
            client_log(3, kNeedless, static_cast<int>(node_->level), node_->name, node_->value);
        }
    }
    void level7() {
        if (node_->value[0]) take(val_, node_->value, "value");
    }
    void takeProperty() {
        take(prop_, node_->name, "property name");
        take(val_, node_->value, "value");
    }

    // The decimal number at the start (blanks and a sign allowed; none gives 0), held
    // to the range of the field.
    static int32_t leadingNumber(const char* text) {
        // Example: "  -42abc" gives -42, "abc" gives 0, and a number past the int32 range where
        // long is 64 bits is held at INT32_MAX or INT32_MIN.
        long number = std::strtol(text, nullptr, 10);
        if (number > INT32_MAX) return INT32_MAX;
        if (number < INT32_MIN) return INT32_MIN;
        return static_cast<int32_t>(number);
    }

    void storeValue();
    template <typename Entry, size_t Names, size_t NameWidth>
    void storeIn(Entry* entries, int32_t* count, char (&names)[Names][NameWidth], const char* key);
    template <typename Entry>
    void storeProperty(Entry& entry);

    UAProfileInfo* result_;
    const XmlNode* node_ = nullptr;
    const XmlNode* previous_ = nullptr;
    const char* overflow_ = nullptr;
    char comp_[50] = {0};
    char sect_[200] = {0};
    char prop_[40] = {0};
    char val_[200] = {0};
};

// Adds the value to the property `prop_` of `entry`, creating the property when the
// entry has none of that name yet.
template <typename Entry>
void Classifier::storeProperty(Entry& entry) {
    // Properties are matched by exact name; a repeated value is appended again, not merged.
    for (int p = 0; p < entry.prop_count; ++p) {
        ProfileProperty& property = entry.props[p];
        if (std::strcmp(property.name, prop_) != 0) continue;
        if (property.value_count >= capacityOf(property.values)) {
            overflow_ = "values of a property";
            return;
        }
        std::strcpy(property.values[property.value_count++], val_);  // both 200 bytes
        return;
    }
    if (entry.prop_count >= capacityOf(entry.props)) {
        overflow_ = "properties";
        return;
    }
    ProfileProperty& property = entry.props[entry.prop_count];
    std::strcpy(property.name, prop_);  // the work texts have the widths of the fields
    std::strcpy(entry.prop_names[entry.prop_count], prop_);
    // Component and section are recorded only when the property is created.
    std::strcpy(property.component, comp_);
    std::strcpy(property.section, sect_);
    std::strcpy(property.values[0], val_);
    property.value_count = 1;
    ++entry.prop_count;
}

template <typename Entry, size_t Names, size_t NameWidth>
void Classifier::storeIn(Entry* entries, int32_t* count, char (&names)[Names][NameWidth], const char* key) {
    for (int e = 0; e < *count; ++e) {
        if (std::strcmp(entries[e].name, key) == 0) return storeProperty(entries[e]);
    }
    if (*count >= static_cast<int>(Names)) {
        overflow_ = "entries";
        return;
    }
    Entry& entry = entries[*count];
    // The name goes both into the entry and into the parallel names list at the same index.
    std::strcpy(entry.name, key);
    std::strcpy(names[*count], key);
    entry.prop_count = 0;  // the record is not cleared beforehand
    storeProperty(entry);
    // The count grows only after the first property is in place.
    ++*count;
}

void Classifier::storeValue() {
    // A value inside a section never goes to the component list.
    if (sect_[0]) {
        storeIn(result_->sections, &result_->section_count, result_->section_names, sect_);
    } else {
        storeIn(result_->components, &result_->component_count, result_->component_names, comp_);
    }
}

}  // namespace

int classify_xml(UAProfileInfo* result, const XmlNodeList* list) {
    Classifier classifier(result);
    // Each node is visited with its predecessor, none for the first; on the first overflow the
    // reason is logged and -1 returned, leaving what was stored so far in result.
    for (int i = 0; i < list->count; ++i) {
        const XmlNode* previous = i > 0 ? &list->nodes[i - 1] : nullptr;
        if (!classifier.visit(list->nodes[i], previous)) {
            client_log(1, kTooLarge, classifier.overflow());
            return -1;
        }
    }
    return 0;
}
