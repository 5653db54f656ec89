/*
 * Checks the helpers that extend every object with "not implemented" exceptions, class-tested
 * casts, optional performing and number conversion, and the functions that exchange methods at run
 * time. They work on a small class chain, root, middle and leaf, plus one class outside it. The
 * registration blocks decide which class answers a selector, so inheritance is tested through them
 * and not through C++ overriding. An exchange changes the class for the whole process, so the case
 * that makes one has to undo it before it ends.
 */
#include "Platform/core/ZException.h"
#include "ZBasic/support/ZMethodReplacement.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "TestSupport/ZLogCapture.h"

#include <gtest/gtest.h>

using namespace zb;

namespace {
// Carries the methods the other classes inherit. The text methods return different strings, so a
// result tells which implementation ran.
class ZOxRoot : public ZObject {
    Z_OBJECT(ZOxRoot)
public:
    QString greet() { return QStringLiteral("root"); }
    QString alternative() { return QStringLiteral("alt"); }
    QString pair(const QString &a, const QString &b) { return a + QLatin1Char('+') + b; }
    // Has no return value, which is needed to see what happens to a result buffer in that case;
    // the counter proves that it ran.
    void nothing() { ++calls; }
    static QString classGreet() { return QStringLiteral("class"); }
    int calls = 0;
};
class ZOxMiddle : public ZOxRoot {
    Z_OBJECT(ZOxMiddle)
public:
    // Registered below under the selector "greet", so it replaces the root's version for selector
    // lookup only. A direct C++ call of greet() on this class still reaches the root's.
    QString greet2() { return QStringLiteral("middle"); }
};
// Registers nothing of its own, so each lookup that starts here has to climb to a superclass.
class ZOxLeaf : public ZOxMiddle {
    Z_OBJECT(ZOxLeaf)
};
class ZOxOther : public ZObject {
    Z_OBJECT(ZOxOther)
};
} // namespace

Z_DEFINE_CLASS(ZOxRoot, ZObject, 0)
{
    cls.addMethod("greet", &ZOxRoot::greet);
    cls.addMethod("alternative", &ZOxRoot::alternative);
    cls.addMethod("pair:with:", &ZOxRoot::pair);
    cls.addMethod("nothing", &ZOxRoot::nothing);
    // Class methods are registered separately from instance methods and are looked up with their
    // own functions.
    cls.addClassMethod("classGreet", &ZOxRoot::classGreet);
}
Z_DEFINE_CLASS(ZOxMiddle, ZOxRoot, 0)
{
    cls.addMethod("greet", &ZOxMiddle::greet2);
}
Z_DEFINE_CLASS(ZOxLeaf, ZOxMiddle, 0) {}
Z_DEFINE_CLASS(ZOxOther, ZObject, 0) {}

TEST(ZObjectExtensions, RaisingOperationsNameClassKindAndSelector)
{
    struct Case {
        const char *name;
        // The three raising functions share this signature, so one loop can run them all.
        void (*raise)(const ZObject *, ZSelector);
        const ZObject *receiver;
        ZSelector sel;
        QString reason;
    };
    // Owns the object for the whole loop; the table holds only raw pointers to it.
    auto instance = std::make_shared<ZOxLeaf>();
    // A class is itself an object, so it can be the receiver. The messages then say "(class)"
    // where an instance gives "(instance)".
    const ZObject *cls = ZOxLeaf::staticClass();
    const Case cases[] = {
        {"responsibility instance", subclassResponsibility, instance.get(), zsel("target"),
         QStringLiteral("subclass ZOxLeaf (instance) should override target")},
        {"responsibility class", subclassResponsibility, cls, zsel("alloc"),
         QStringLiteral("subclass ZOxLeaf (class) should override alloc")},
        {"responsibility null selector", subclassResponsibility, instance.get(), ZSelector(),
         QStringLiteral("subclass ZOxLeaf (instance) should override (null)")},
        {"not implemented instance", notImplemented, instance.get(), zsel("copy:"),
         QStringLiteral("method copy: not implemented in ZOxLeaf (instance)")},
        {"not implemented class", notImplemented, cls, zsel("copy:"),
         QStringLiteral("method copy: not implemented in ZOxLeaf (class)")},
        {"not implemented null", notImplemented, instance.get(), ZSelector(),
         QStringLiteral("method (null) not implemented in ZOxLeaf (instance)")},
        {"should not instance", shouldNotImplement, instance.get(), zsel("init"),
         QStringLiteral("ZOxLeaf (instance) should not implement init")},
        {"should not class", shouldNotImplement, cls, zsel("init"),
         QStringLiteral("ZOxLeaf (class) should not implement init")},
        {"should not null", shouldNotImplement, cls, ZSelector(),
         QStringLiteral("ZOxLeaf (class) should not implement (null)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise(c.receiver, c.sel);
            // Reached only if the function returns, which would otherwise let the row pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSGenericException);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}

TEST(ZObjectExtensions, BecomeObjectOfClass)
{
    std::shared_ptr<ZObject> leaf = std::make_shared<ZOxLeaf>();
    // The result is the same object when it belongs to the class or to a subclass of it, and null
    // otherwise. A null object gives null and raises nothing.
    EXPECT_EQ(becomeObjectOfClass(leaf, ZOxRoot::staticClass()), leaf);
    EXPECT_EQ(becomeObjectOfClass(leaf, ZOxLeaf::staticClass()), leaf);
    EXPECT_EQ(becomeObjectOfClass(leaf, ZOxOther::staticClass()), nullptr);
    EXPECT_EQ(becomeObjectOfClass(nullptr, ZOxRoot::staticClass()), nullptr);
    EXPECT_EQ(becomeObjectOfClass<ZOxMiddle>(leaf).get(), leaf.get());
    std::shared_ptr<ZObject> root = std::make_shared<ZOxRoot>();
    // The object's real class decides: a root object is not a middle one, although the middle
    // class derives from the root.
    EXPECT_EQ(becomeObjectOfClass<ZOxMiddle>(root), nullptr);
}

TEST(ZObjectExtensions, TryToPerformSelector)
{
    auto obj = std::make_shared<ZOxRoot>();
    // Starts with a marker value, so any write to the buffer by the failed call would be noticed.
    QVariant result(QStringLiteral("untouched"));
    EXPECT_FALSE(tryToPerformSelector(obj.get(), zsel("missing"), &result));
    EXPECT_EQ(result.toString(), QStringLiteral("untouched"));
    // The arguments come first and the result buffer last; "a" and "b" come back as "a+b".
    EXPECT_TRUE(tryToPerformSelector(obj.get(), zsel("pair:with:"), QStringLiteral("a"),
                                     QStringLiteral("b"), &result));
    EXPECT_EQ(result.toString(), QStringLiteral("a+b"));
    // A method without a value leaves the buffer as it was.
    EXPECT_TRUE(tryToPerformSelector(obj.get(), zsel("nothing"), &result));
    EXPECT_EQ(obj->calls, 1);
    EXPECT_EQ(result.toString(), QStringLiteral("a+b"));
    // A caller that does not need the result may pass null for the buffer.
    EXPECT_TRUE(tryToPerformSelector(obj.get(), zsel("nothing"), nullptr));
}

TEST(ZObjectExtensions, SubclassTestAndNumbers)
{
    // A class counts as a subclass of itself, and the relation does not hold in the other
    // direction.
    EXPECT_TRUE(ZB_isSubclassOfClass(ZOxLeaf::staticClass(), ZOxRoot::staticClass()));
    EXPECT_TRUE(ZB_isSubclassOfClass(ZOxLeaf::staticClass(), ZOxLeaf::staticClass()));
    EXPECT_FALSE(ZB_isSubclassOfClass(ZOxRoot::staticClass(), ZOxLeaf::staticClass()));
    // The fraction is cut off towards zero, so -3.9 gives -3 and not -4.
    EXPECT_EQ(ZB_integerValue(QVariant(-3.9)), -3);
    EXPECT_EQ(ZB_integerValue(QVariant(true)), 1);
    EXPECT_EQ(ZB_integerValue(QVariant(qint64(1) << 40)), qint64(1) << 40);
    // This is the largest unsigned 64-bit value. A detour through a signed integer would turn it
    // into -1, and one through double would round it up to 2 to the power 64.
    EXPECT_EQ(ZB_unsignedIntegerValue(QVariant(quint64(18446744073709551615ULL))),
              18446744073709551615ULL);
    EXPECT_EQ(ZB_unsignedIntegerValue(QVariant(7.9)), 7u);
}

TEST(ZMethodReplacement, MissingSelectorIsLoggedAndAnswersNull)
{
    ZLogCapture log;
    // Either selector may be the missing one, and the logged line names the one that was not
    // found. A null class is logged as "(Nil)", with "+" because a class method was asked for.
    EXPECT_EQ(ZBReplaceInstanceMethod(ZOxRoot::staticClass(), zsel("absent"), zsel("greet")), nullptr);
    EXPECT_EQ(ZBReplaceInstanceMethod(ZOxRoot::staticClass(), zsel("greet"), zsel("gone")), nullptr);
    EXPECT_EQ(ZBReplaceClassMethod(nullptr, zsel("classGreet"), ZSelector()), nullptr);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("-[ZOxRoot absent] not found"),
                                        QStringLiteral("-[ZOxRoot gone] not found"),
                                        QStringLiteral("+[(Nil) classGreet] not found")}));
    auto obj = std::make_shared<ZOxRoot>();
    // The failed replacement above, in which only the second selector was missing, must leave
    // "greet" as it was.
    EXPECT_EQ(obj->performSelector(zsel("greet")).toString(), QStringLiteral("root"));
}

TEST(ZMethodReplacement, ExchangeAndDefiningClass)
{
    // The answer is the nearest class upwards that registers the selector: the root for "nothing",
    // but the middle class for "greet", which it registers again.
    EXPECT_EQ(ZBGetClassImplementingInstanceMethod(ZOxLeaf::staticClass(), zsel("nothing")),
              ZOxRoot::staticClass());
    EXPECT_EQ(ZBGetClassImplementingInstanceMethod(ZOxLeaf::staticClass(), zsel("greet")),
              ZOxMiddle::staticClass());
    EXPECT_EQ(ZBGetClassImplementingInstanceMethod(ZOxMiddle::staticClass(), zsel("greet")),
              ZOxMiddle::staticClass());
    EXPECT_EQ(ZBGetClassImplementingInstanceMethod(ZOxLeaf::staticClass(), zsel("absent")), nullptr);
    EXPECT_EQ(ZBGetClassImplementingClassMethod(ZOxLeaf::staticClass(), zsel("classGreet")),
              ZOxRoot::staticClass());

    auto obj = std::make_shared<ZOxRoot>();
    // The two implementations change places, so "alternative" now answers "root". The returned
    // value is the implementation "greet" had before.
    ZIMP previous = ZBReplaceInstanceMethod(ZOxRoot::staticClass(), zsel("greet"), zsel("alternative"));
    ASSERT_TRUE(previous);
    EXPECT_EQ(obj->performSelector(zsel("greet")).toString(), QStringLiteral("alt"));
    EXPECT_EQ(obj->performSelector(zsel("alternative")).toString(), QStringLiteral("root"));
    // Calling the saved implementation directly skips the selector lookup, so it still gives the
    // old answer after the exchange.
    EXPECT_EQ((*previous)(obj.get(), {}).toString(), QStringLiteral("root"));
    // Exchange back so the other tests see the original behaviour.
    ZBReplaceInstanceMethod(ZOxRoot::staticClass(), zsel("greet"), zsel("alternative"));
    EXPECT_EQ(obj->performSelector(zsel("greet")).toString(), QStringLiteral("root"));
}
