/*
 * Exercises a runtime in which classes are found by name and methods are called by selector. Small
 * fixture classes are registered through Z_DEFINE_CLASS, whose bodies fill the method tables; the
 * tests then look up classes, perform selectors, build invocations and compare objects held in
 * QVariant. The registered classes are shared by all the tests, so the last two, which try to
 * register a name or selector twice, also check that the first registration is left intact.
 */
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZInvocation.h"
#include "TestSupport/ZLogCapture.h"

#include <gtest/gtest.h>

namespace {
// Methods leave a trace in the public fields, so a test can tell which one ran and what it
// received even when the call returns nothing.
class ZRtBase : public ZObject {
    Z_OBJECT(ZRtBase)
public:
    int calls = 0;
    QString last;
    void touch() { ++calls; }
    QString echo(const QString &s) { return s + QStringLiteral("!"); }
    qint64 add(qint64 a, qint64 b) { last = QStringLiteral("add"); return a + b; }
    // The two strings separate a real object from a null pointer, which is how a test sees what an
    // empty QVariant was converted to.
    void takeObject(std::shared_ptr<ZRtBase> other) { last = other ? QStringLiteral("obj") : QStringLiteral("nil"); }
    static QString classHello() { return QStringLiteral("hello"); }
};

// Declares no methods of its own, so whatever selector it answers must have been found through
// ZRtBase.
class ZRtSub : public ZRtBase {
    Z_OBJECT(ZRtSub)
};

class ZRtValue : public ZObject {
    Z_OBJECT(ZRtValue)
public:
    explicit ZRtValue(int v = 0) : value(v) {}
    int value;
    // Equality goes by value rather than by address. The cast yields null for an object of another
    // class, so such a comparison gives false instead of reading a field that isn't there.
    bool isEqual(const ZObject &other) const override
    {
        auto *o = dynamic_cast<const ZRtValue *>(&other);
        return o && o->value == value;
    }
};
} // namespace

// The last macro argument is the version that the tests read back. In the selectors each colon
// stands for one argument: "echo:" takes one, "add:to:" two and "touch" none.
Z_DEFINE_CLASS(ZRtBase, ZObject, 3)
{
    cls.addMethod("touch", &ZRtBase::touch);
    cls.addMethod("echo:", &ZRtBase::echo);
    cls.addMethod("add:to:", &ZRtBase::add);
    cls.addMethod("takeObject:", &ZRtBase::takeObject);
    cls.addClassMethod("classHello", &ZRtBase::classHello);
}
Z_DEFINE_CLASS(ZRtSub, ZRtBase, 1) {}
Z_DEFINE_CLASS(ZRtValue, ZObject, 0) {}

TEST(ZRuntime, ClassesAreFoundByNameWithSuperclassVersionAndFactory)
{
    ZClass *cls = ZClass::named(QStringLiteral("ZRtSub"));
    ASSERT_EQ(cls, ZRtSub::staticClass());
    EXPECT_EQ(cls->superclass(), ZRtBase::staticClass());
    // The version belongs to the class itself and is not inherited: the subclass reports 1 while
    // its superclass reports 3.
    EXPECT_EQ(cls->version(), 1);
    EXPECT_EQ(ZRtBase::staticClass()->version(), 3);
    auto made = cls->createInstance();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->className(), QStringLiteral("ZRtSub"));
    EXPECT_TRUE(made->isKindOfClass(ZRtBase::staticClass()));
    // Membership asks for the exact class, whereas the kind test above also accepts a superclass.
    EXPECT_FALSE(made->isMemberOfClass(ZRtBase::staticClass()));
    EXPECT_EQ(ZClass::named(QStringLiteral("NoSuchClass")), nullptr);
}

TEST(ZRuntime, SelectorsAreInternedAndCountArguments)
{
    EXPECT_EQ(ZSelector("jobDidEnd:"), ZSelector(QByteArray("jobDidEnd:")));
    EXPECT_NE(ZSelector("a"), ZSelector("b"));
    EXPECT_TRUE(ZSelector().isNull());
    // An empty name gives the null selector, whose printable name is still a usable string rather
    // than a null pointer.
    EXPECT_TRUE(ZSelector("").isNull());
    EXPECT_STREQ(ZSelector().name(), "(null)");
    EXPECT_EQ(ZSelector("doThis:withThat:").argumentCount(), 2);
}

TEST(ZRuntime, PerformSelectorConvertsArgumentsAndInheritsMethods)
{
    auto sub = std::make_shared<ZRtSub>();
    EXPECT_TRUE(sub->respondsToSelector(zsel("echo:")));
    EXPECT_FALSE(sub->respondsToSelector(zsel("nothing")));
    EXPECT_EQ(sub->performSelector(zsel("echo:"), QStringLiteral("hi")).toString(), QStringLiteral("hi!"));
    EXPECT_EQ(sub->performSelector(zsel("add:to:"), qint64(2), qint64(40)).toLongLong(), 42);
    // Object arguments travel inside a QVariant; zVariant wraps the shared pointer and the call
    // unwraps it to the parameter type.
    sub->performSelector(zsel("takeObject:"), zVariant(std::make_shared<ZRtBase>()));
    EXPECT_EQ(sub->last, QStringLiteral("obj"));
    sub->performSelector(zsel("takeObject:"), QVariant());
    EXPECT_EQ(sub->last, QStringLiteral("nil"));
}

TEST(ZRuntime, UnknownSelectorRaisesInvalidArgument)
{
    auto obj = std::make_shared<ZRtBase>();
    try {
        obj->performSelector(zsel("missing:"));
        // Reached only if the call returned normally. Without it, a missing exception would let
        // the test pass with nothing checked.
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_TRUE(e.reason().startsWith(QStringLiteral("-[ZRtBase missing:]: unrecognized selector")));
    }
}

TEST(ZRuntime, ClassObjectsAnswerClassMethods)
{
    auto cls = ZRtBase::staticClass()->sharedClass();
    ASSERT_TRUE(cls);
    EXPECT_TRUE(cls->isClassObject());
    EXPECT_TRUE(cls->respondsToSelector(zsel("classHello")));
    // An instance method is not answered by the class object, even though both kinds are
    // registered in the same Z_DEFINE_CLASS body.
    EXPECT_FALSE(cls->respondsToSelector(zsel("touch")));
    EXPECT_EQ(cls->performSelector(zsel("classHello")).toString(), QStringLiteral("hello"));
    EXPECT_TRUE(ZRtSub::staticClass()->respondsToSelector(zsel("classHello")));
}

TEST(ZRuntime, InvocationKnowsSignatureAndCallsTarget)
{
    auto obj = std::make_shared<ZRtBase>();
    auto inv = ZInvocation::invocationWithTarget(obj, zsel("add:to:"));
    // Counts only the declared arguments, so target and selector are left out and valid indexes
    // here are 0 and 1.
    EXPECT_EQ(inv->numberOfArguments(), 2);
    EXPECT_TRUE(inv->returnsValue());
    inv->setArgument(0, qint64(1));
    inv->setArgument(1, qint64(2));
    // An index past the signature throws at once and leaves the arguments already set alone: the
    // invoke below still adds 1 and 2 to get 3.
    EXPECT_THROW(inv->setArgument(2, 1), ZException);
    inv->invoke();
    EXPECT_EQ(inv->returnValue().toLongLong(), 3);
    // The selector is resolved when the invocation is made, so an unknown one fails here and not
    // at invoke.
    EXPECT_THROW(ZInvocation::invocationWithTarget(obj, zsel("missing")), ZException);
}

TEST(ZRuntime, ObjectRefsCompareWithIsEqual)
{
    QVariant a = zVariant(std::make_shared<ZRtValue>(1));
    QVariant b = zVariant(std::make_shared<ZRtValue>(1));
    QVariant c = zVariant(std::make_shared<ZRtValue>(2));
    EXPECT_TRUE(zIsEqual(a, b));
    EXPECT_FALSE(zIsEqual(a, c));
    // The variants hold two different objects, so plain QVariant comparison must also go through
    // isEqual to give true.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(zIsEqual(a, QVariant()));
    EXPECT_TRUE(zIsEqual(QVariant(), QVariant()));
    EXPECT_TRUE(zIsEqual(QVariant(QStringLiteral("x")), QVariant(QStringLiteral("x"))));
    EXPECT_EQ(zObject<ZRtValue>(a)->value, 1);
    // Unwrapping checks the type: an object of an unrelated class, or a variant holding a plain
    // number, yields null.
    EXPECT_EQ(zObject<ZRtBase>(a), nullptr);
    EXPECT_EQ(zObject(QVariant(3)), nullptr);
}

TEST(ZRuntime, ASecondClassOfATakenNameIsRefusedNotFatal)
{
    // Must exist before the registration below, or the refusal message would not be captured.
    ZLogCapture log;
    // The counter is compared as a difference, since refusals made earlier on this thread may
    // already be included.
    const quint64 refusedBefore = ZClass::refusedRegistrationsOnThisThread();
    // Takes the name ZRtSub again, with another superclass and version 7, so the two classes can
    // be told apart. The call still returns a class object whose method table has been filled.
    ZClass *second = ZClass::registerClass("ZRtSub", ZObject::staticClass(), 7, nullptr,
                                           [](ZClass &cls) { cls.addMethod("echo:", &ZRtBase::echo); });
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, ZRtSub::staticClass());
    EXPECT_EQ(ZClass::refusedRegistrationsOnThisThread(), refusedBefore + 1);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                               "class ZRtSub is already registered; a second class of that name is refused")});
    // The name keeps naming the first class; the refused one is not listed
    // but still answers for itself.
    EXPECT_EQ(ZClass::named(QStringLiteral("ZRtSub")), ZRtSub::staticClass());
    EXPECT_FALSE(ZClass::allClasses().contains(second));
    EXPECT_EQ(second->sharedClass().get(), second);
    EXPECT_EQ(second->version(), 7);
    EXPECT_NE(second->ownInstanceMethod(ZSelector("echo:")), nullptr);
}

TEST(ZRuntime, MethodRecordsAreNeverReplaced)
{
    ZClass *cls = ZRtBase::staticClass();
    ZMethod *echo = cls->ownInstanceMethod(ZSelector("echo:"));
    ASSERT_NE(echo, nullptr);
    ZLogCapture log;
    // The would-be replacement returns an empty QVariant. Had it been accepted, the "a!" expected
    // below would not come back.
    EXPECT_FALSE(cls->addInstanceMethod(ZSelector("echo:"), 1, true,
                                        [](ZObject *, const QVariantList &) { return QVariant(); }));
    EXPECT_FALSE(cls->addClassMethodImp(ZSelector("classHello"), 0, true,
                                        [](ZObject *, const QVariantList &) { return QVariant(); }));
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("-[ZRtBase echo:] is already defined; the new method is refused"),
                                        QStringLiteral("+[ZRtBase classHello] is already defined; the new method is refused")}));
    // A pointer taken before still names the live record, with its method.
    EXPECT_EQ(cls->ownInstanceMethod(ZSelector("echo:")), echo);
    auto object = std::make_shared<ZRtBase>();
    // Calls the implementation through the record fetched before the refused attempts, with no
    // selector lookup in between.
    EXPECT_EQ((*ZClass::implementation(echo))(object.get(), {QStringLiteral("a")}), QVariant(QStringLiteral("a!")));
    EXPECT_EQ(ZRtBase::staticClass()->performSelector(ZSelector("classHello")), QVariant(QStringLiteral("hello")));
}
