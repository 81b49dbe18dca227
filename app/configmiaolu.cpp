/*
 * Fills the application globals from a settings file, driven by a table that gives each key its
 * stored form, default and target. Start-up builds a ConfigMiaolu, whose constructor shows a
 * message and ends the process when the file is missing, and then loads. The static loadConfigFrom
 * skips that check, so a missing file there simply yields the defaults.
 */
#include "app/configmiaolu.h"
#include "app/apppaths.h"
#include "app/commonmiaolu.h"
#include "app/globals.h"
#include "app/messages.h"
#include "app/settingskeys.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

#include <memory>

ConfigMiaolu::ConfigMiaolu(QObject* parent)
    : QObject(parent)
{
    m_exists = QFileInfo(AppPaths::settingsFile()).isFile();
    if (!m_exists) {
        qDebug() << "配置文件不存在";
        CommonMiaolu::showMessage(QStringLiteral("提示"), Messages::missingSettings(), nullptr);
        CommonMiaolu::endProcess(-1);
    }
}

void ConfigMiaolu::loadConfig()
{
    loadConfigFrom(AppPaths::settingsFile());
}

void ConfigMiaolu::loadConfigFrom(const QString& path)
{
    auto settings = openSettingsFileAt(path);
    for (const SettingSpec& spec : settingSpecs()) {
        // An absent key gives an invalid QVariant and so the default, while a key stored empty is
        // valid and is decoded as it stands. The target is an untyped pointer, so the table must
        // pair Integer with int, Date with QDate and the other forms with QString.
        const QVariant stored = settings->value(QLatin1String(spec.key));
        switch (spec.form) {
        case StoredForm::Integer:
            *static_cast<int*>(spec.global) = stored.isValid() ? settingInt(stored) : spec.defaultValue.toInt();
            break;
        case StoredForm::Text:
            *static_cast<QString*>(spec.global) = stored.isValid() ? stored.toString() : spec.defaultValue.toString();
            break;
        case StoredForm::Base64:
            *static_cast<QString*>(spec.global) = stored.isValid() ? settingBase64(stored) : spec.defaultValue.toString();
            break;
        case StoredForm::Password:
            *static_cast<QString*>(spec.global) = stored.isValid()
                ? CommonMiaolu::decodePasswd(stored.typeId() == QMetaType::QByteArray ? stored.toByteArray()
                                                                                      : stored.toString().toLatin1())
                : spec.defaultValue.toString();
            break;
        case StoredForm::Date:
            *static_cast<QDate*>(spec.global) = stored.isValid() ? stored.toDate() : QDate();
            break;
        }
    }
    // Has to follow the loop, since the default is derived from the login URL loaded there. A
    // blank stored value counts as missing too.
    if (ms_rootUrl.trimmed().isEmpty())
        ms_rootUrl = defaultRootUrl(ms_loginUrl);
}

void CommonMiaolu::initConfig()
{
    // Kept for the rest of the process; a second call replaces it.
    static std::unique_ptr<ConfigMiaolu> config;
    config = std::make_unique<ConfigMiaolu>(nullptr);
    config->loadConfig();
}
