#include "device/cgminer/braiins/graphql_document.h"

#include <algorithm>

namespace cgminer::graphql {
namespace {

void writeSelection(const std::vector<Selection>& selection, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& entry : selection) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += entry.head;
        if (!entry.inner.empty()) {
            writeSelection(entry.inner, out);
        }
    }
    out += '}';
}

}  // namespace

Selection field(std::string head, std::vector<Selection> inner) {
    return {std::move(head), std::move(inner)};
}

Selection on(std::string type, std::vector<Selection> inner) {
    return {"... on " + type, std::move(inner)};
}

std::string selectionText(const std::vector<Selection>& selection) {
    std::string out;
    writeSelection(selection, out);
    return out;
}

Operation query(const std::vector<Selection>& selection) {
    return {selectionText(selection), nullptr};
}

Operation mutation(const std::vector<Selection>& selection, std::vector<Variable> variables) {
    if (variables.empty()) {
        return {"mutation" + selectionText(selection), nullptr};
    }
    std::ranges::sort(variables, {}, &Variable::name);
    std::string definitions;
    Variables values = Variables::object();
    for (auto& variable : variables) {
        definitions += "$" + variable.name + ":" + variable.type;
        values[variable.name] = std::move(variable.value);
    }
    return {"mutation (" + definitions + ")" + selectionText(selection), std::move(values)};
}

}  // namespace cgminer::graphql
