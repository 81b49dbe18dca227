#include "gui/shell/dialogregistry.h"

#include <array>

namespace {
std::array<Pages::Factory, Pages::Count>& factories()
{
    static std::array<Pages::Factory, Pages::Count> f{};
    return f;
}
}

bool Pages::registerPage(Page page, Factory factory)
{
    factories().at(page) = factory;
    return true;
}

QDialog* Pages::create(Page page, QWidget* parent)
{
    const Factory factory = page >= 0 && page < Count ? factories()[page] : nullptr;
    return factory ? factory(parent) : nullptr;
}
