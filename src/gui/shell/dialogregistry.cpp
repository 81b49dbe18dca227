#include "gui/shell/dialogregistry.h"

#include <array>

namespace {
std::array<DialogRegistry::Factory, DialogRegistry::Count>& factories()
{
    static std::array<DialogRegistry::Factory, DialogRegistry::Count> f{};
    return f;
}
}

bool DialogRegistry::registerPage(Page page, Factory factory)
{
    factories().at(page) = factory;
    return true;
}

QDialog* DialogRegistry::create(Page page, ::Settings& settings, QWidget* parent)
{
    const Factory factory = page >= 0 && page < Count ? factories()[page] : nullptr;
    return factory ? factory(settings, parent) : nullptr;
}
