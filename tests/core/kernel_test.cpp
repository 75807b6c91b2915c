// Events, mutexes, mappings, waits and threads, also across processes of one prefix.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "layer/handles.h"
#include "layer/text.h"
#include "prefix_fixture.h"
#include "windows.h"

namespace {

using tavrin::test::StartChild;

// Bounds each wait so a broken wait fails the test after 20 s instead of hanging it.
constexpr DWORD kLongWait = 20000;
// The parent tests and their child processes meet on these names.
const wchar_t kMutexName[] = L"{D727BDB5-F86A-405b-910D-22AD2A4CA76E}";
const wchar_t kMappingName[] = L"{D727BDB5-F86A-405b-910D-11AD2A4CA76E}_MapFile";

// Waits (bounded) until n threads are blocked in a wait.
bool BlockedWaitersReach(size_t n) {
  // Polls layer::BlockedWaiters with the same 20 s bound, yielding between reads; it returns as
  // soon as at least n threads are blocked, and false at the deadline so callers can ASSERT.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (layer::BlockedWaiters() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(Event, ManualResetSetReleasesEveryCurrentWaiterEvenWhenResetAtOnce) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, kLongWait) == WAIT_OBJECT_0) ++released;
    });
  }
  // All four must be blocked before the set, so the set and reset act on current waiters and not
  // on threads that arrive later.
  ASSERT_TRUE(BlockedWaitersReach(4));
  SetEvent(event);
  ResetEvent(event);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released, 4);
  // The reset left the event unset.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Each released waiter sets ack, so the test knows that waiter ran before it counts.
  HANDLE ack = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, kLongWait) == WAIT_OBJECT_0) {
        ++released;
        SetEvent(ack);
      }
    });
  }
  ASSERT_TRUE(BlockedWaitersReach(3));
  // Each set wakes exactly one waiter, so after round r the count is r.
  for (int round = 1; round <= 3; ++round) {
    SetEvent(event);
    ASSERT_EQ(WaitForSingleObject(ack, kLongWait), WAIT_OBJECT_0);
    ASSERT_TRUE(BlockedWaitersReach(static_cast<size_t>(3 - round)));
    EXPECT_EQ(released, round);
  }
  for (auto& t : waiters) t.join();
  // Sets do not add up: two sets with no waiter release one wait.
  SetEvent(event);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
  CloseHandle(ack);
}

TEST(Event, CreatedSignalledAndTimesOutWhenNot) {
  // Created already set, so even an INFINITE wait returns at once.
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
  ResetEvent(manual);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(manual, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  // The timeout is not reached early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  CloseHandle(manual);
}

TEST(Wait, MultipleObjectsAnyAllAndFailures) {
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // b starts set and resets itself, so the any-wait takes it and returns index 1; it is set again
  // before the wait for all.
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE both[] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(b);
  // Waiting for all does not take b while a is not set.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(a);
  // With both set, the wait for all takes both, so the any-wait after it finds neither.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  SetLastError(0);
  // A handle value this test never opened.
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7ffc), 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // A count of zero is refused.
  EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // One object twice in a wait for all is refused rather than waited for forever.
  HANDLE twice[] = {a, a};
  SetEvent(a);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 100), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // In a wait for any, the duplicate is allowed and index 0 is returned.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);

  EXPECT_TRUE(CloseHandle(a));
  // A second close of the same handle fails, and any later use of it does too.
  EXPECT_FALSE(CloseHandle(a));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(a));
  CloseHandle(b);
}

TEST(Mutex, RecursiveOwnershipAndReleaseByOthers) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  // The creator already owns it, so this wait is its second hold.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // again, by the owner
  std::thread other([&] {
    // Another thread can neither take the mutex nor release it.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  });
  other.join();
  // Two releases balance creation and the wait; a third finds nothing to release.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(mutex);
}

TEST(Mutex, AbandonedWhenTheOwningThreadEnds) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  // The thread ends still owning the mutex.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
  // The next waiter gets it with WAIT_ABANDONED and owns it, so the release that follows succeeds.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  CloseHandle(mutex);
}

// Exit codes of the child: 10 + what it saw.
TAVRIN_CHILD(probeMutex) {
  // When the name exists and another process holds it, the child gets ERROR_ALREADY_EXISTS and no
  // ownership, so the wait decides.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  if (!mutex) return 1;
  // Kept before the wait can change the last error.
  DWORD created = GetLastError();
  DWORD wait = WaitForSingleObject(mutex, 0);
  // Sends the creation error and the wait result, separated by a space, to the parent.
  tavrin::test::ToParent(std::to_string(created) + " " + std::to_string(wait));
  return 0;
}

TAVRIN_CHILD(holdMutex) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  // Runs only if it made the mutex itself, so the parent knows the name was free and is now held
  // here.
  if (!mutex || GetLastError() != ERROR_SUCCESS) return 1;
  tavrin::test::ToParent("held");
  // Waits up to 60 s for a parent message, owning the mutex until then or until it is killed.
  tavrin::test::FromParent(60000);
  return 0;
}

TEST(NamedMutex, ExistsAndIsOwnedAcrossProcesses) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  auto child = StartChild("probeMutex");
  // The name exists and this thread owns it, so the child's wait times out.
  EXPECT_EQ(child.Receive(kLongWait), std::to_string(ERROR_ALREADY_EXISTS) + " " + std::to_string(WAIT_TIMEOUT));
  EXPECT_EQ(child.Wait(), 0);

  // A second handle in this process names the same mutex, owned by this thread.
  HANDLE again = CreateMutexW(nullptr, FALSE, kMutexName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // One release undoes the single hold from creation, so the second child can take the mutex.
  EXPECT_TRUE(ReleaseMutex(again));

  auto second = StartChild("probeMutex");
  EXPECT_EQ(second.Receive(kLongWait), std::to_string(ERROR_ALREADY_EXISTS) + " " + std::to_string(WAIT_OBJECT_0));
  EXPECT_EQ(second.Wait(), 0);
  CloseHandle(again);
  CloseHandle(mutex);
}

TEST(NamedMutex, HolderDeathAbandonsItAndTheNameGoesWithTheLastHandle) {
  auto child = StartChild("holdMutex");
  ASSERT_EQ(child.Receive(kLongWait), "held");
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kMutexName);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  child.Kill();
  // The holder's death ends the wait as abandoned and hands ownership here.
  EXPECT_EQ(WaitForSingleObject(mutex, kLongWait), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);

  // Closing the last handle removes the name.
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, kMutexName), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE fresh = CreateMutexW(nullptr, TRUE, kMutexName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0);  // released cleanly before: not abandoned
  CloseHandle(fresh);
}

TEST(NamedMutex, ANewMutexAfterADeadHolderIsNotAbandoned) {
  auto child = StartChild("holdMutex");
  ASSERT_EQ(child.Receive(kLongWait), "held");
  child.Kill();
  // With the holder dead and no other handle open, the name is free again and the new mutex is
  // unowned.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TAVRIN_CHILD(readMapping) {
  // The parent made the name, so creation reports ERROR_ALREADY_EXISTS; it is read before
  // OpenFileMappingW can change the last error.
  HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, kMappingName);
  DWORD created = GetLastError();
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName);
  // Exit codes 1, 2 and 3 tell the parent which step failed.
  if (!again || !mapping) return 1;
  // A handle opened for reading must refuse a full-access view with ERROR_ACCESS_DENIED.
  if (MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) != nullptr || GetLastError() != ERROR_ACCESS_DENIED)
    return 2;
  auto* view = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  if (!view) return 3;
  // Decodes the first 64 bytes as UTF-16LE and sends the creation error and the text.
  tavrin::test::ToParent(std::to_string(created) + " " + layer::ToUtf8(layer::FromUtf16Le(view, 64)));
  UnmapViewOfFile(view);
  return 0;
}

TEST(NamedMapping, SharedBetweenProcessesAndZeroWhenNew) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, kMappingName);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  auto* view = static_cast<char16_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // A newly made mapping reads as zeros.
  EXPECT_EQ(view[0], 0);
  std::u16string text = u"4242";
  // Four characters plus the terminator are 5 code units of 2 bytes, 10 bytes in all.
  std::memcpy(view, text.c_str(), (text.size() + 1) * 2);

  auto child = StartChild("readMapping");
  EXPECT_EQ(child.Receive(kLongWait), std::to_string(ERROR_ALREADY_EXISTS) + " 4242");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(UnmapViewOfFile(view));
  // A second unmap of the same address fails.
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  CloseHandle(mapping);

  // The child has ended and the last handle is closed, so the name is gone and a new mapping
  // starts zeroed.
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE fresh = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, kMappingName);
  auto* zero = static_cast<const char16_t*>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero[0], 0);
  UnmapViewOfFile(zero);
  CloseHandle(fresh);
}

// Names belong to the prefix: objects that one prefix still holds (a view keeps a mapping) are not found
// from another one.
TEST(NamedObjects, AreThePrefixsOwn) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, kMappingName);
  ASSERT_TRUE(mutex && mapping);
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  // The handle is closed, but the view keeps the mapping alive, as the check after the prefix
  // switch shows.
  CloseHandle(mapping);

  const std::string first = tavrin::test::Prefix();
  const std::string other = first + "/other-prefix";
  // Under another prefix the same names find nothing and create new objects.
  setenv("TAVRIN_PREFIX", other.c_str(), 1);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE otherMutex = CreateMutexW(nullptr, TRUE, kMutexName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE otherMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, kMappingName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // A 64-byte view cannot fit that prefix's 8-byte mapping.
  EXPECT_EQ(MapViewOfFile(otherMapping, FILE_MAP_READ, 0, 0, 64), nullptr) << "the 8 bytes of its own";
  CloseHandle(otherMapping);
  ReleaseMutex(otherMutex);
  CloseHandle(otherMutex);

  // Back in the first prefix, which still holds its mapping.
  setenv("TAVRIN_PREFIX", first.c_str(), 1);
  HANDLE again = OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName);
  EXPECT_NE(again, nullptr) << "the view still holds it";
  CloseHandle(again);
  UnmapViewOfFile(view);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

TEST(Mapping, UnnamedAndBadArguments) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr);
  ASSERT_NE(mapping, nullptr);
  // Read-only pages refuse a writable view.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // 8192 bytes exceed the 4096-byte mapping.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 8192), nullptr);
  EXPECT_NE(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0), nullptr);  // unmapped at exit
  CloseHandle(mapping);
  // With no file and a size of zero, there is nothing to size the mapping by.
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TAVRIN_CHILD(setNamedEvent) {
  // Modify-state access is all SetEvent needs; exit codes 1 and 2 tell which step failed.
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\tavrin-test-event");
  if (!event) return 1;
  return SetEvent(event) ? 0 : 2;
}

TEST(NamedEvent, SetByAnotherProcess) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"Local\\tavrin-test-event");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  auto child = StartChild("setNamedEvent");
  // Only the child's set can wake this wait.
  EXPECT_EQ(WaitForSingleObject(event, kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto reset
  CloseHandle(event);
}

// Returns 7 whatever the wait gives, so an exit code of 7 shows the function ran to its end.
DWORD WINAPI WaitThenReturn(LPVOID parameter) {
  WaitForSingleObject(static_cast<HANDLE>(parameter), kLongWait);
  return 7;
}

// The exit code comes from ExitThread, not from a return.
DWORD WINAPI CallExitThread(LPVOID) { ExitThread(9); }

// Returns the unsigned the parameter points to, so that value must outlive the thread.
unsigned __stdcall CrtThread(void* parameter) { return *static_cast<unsigned*>(parameter); }

TEST(Thread, WaitableWithExitCodes) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitThenReturn, go, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  // The thread is still blocked on go, so it reports STILL_ACTIVE.
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);

  HANDLE exiting = CreateThread(nullptr, 0, CallExitThread, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(exiting, kLongWait), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(exiting, &code));
  EXPECT_EQ(code, 9u);
  CloseHandle(exiting);

  unsigned value = 5, crtId = 0;
  // A _beginthreadex handle works with the same wait and exit-code calls.
  auto crt = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CrtThread, &value, 0, &crtId));
  EXPECT_EQ(WaitForSingleObject(crt, kLongWait), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(crt, &code));
  EXPECT_EQ(code, 5u);
  CloseHandle(crt);
  CloseHandle(go);
}

// The tests' switch: thread starts fail exactly while the named file exists, by either call.
TEST(Thread, NoneStartsWhileTheRefusalFileExists) {
  // The variable names a file inside the prefix; thread starts are refused only while that file
  // exists.
  const std::string file = tavrin::test::Prefix() + "/refuse-threads";
  setenv("TAVRIN_REFUSE_THREADS_WHILE", file.c_str(), 1);
  unsigned value = 5;
  auto starts = [&value] {
    HANDLE thread = CreateThread(nullptr, 0, WaitThenReturn, nullptr, 0, nullptr);
    // Kept before _beginthreadex can change the last error.
    DWORD error = GetLastError();
    auto crt = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CrtThread, &value, 0, nullptr));
    // Both kinds of start must succeed or fail together.
    EXPECT_EQ(!thread, !crt);
    if (!thread) {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
    // Each thread that did start is waited for and closed, so none outlives the test.
    for (HANDLE h : {thread, crt}) {
      if (!h) continue;
      EXPECT_EQ(WaitForSingleObject(h, kLongWait), WAIT_OBJECT_0);
      CloseHandle(h);
    }
    return thread != nullptr;
  };
  EXPECT_TRUE(starts());
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_FALSE(starts());
  // A second refusal shows the switch holds for as long as the file exists, not just once.
  EXPECT_FALSE(starts());
  remove(file.c_str());
  EXPECT_TRUE(starts());
  // Unset so later tests start threads normally.
  unsetenv("TAVRIN_REFUSE_THREADS_WHILE");
}

TEST(CriticalSection, RecursiveAndExclusive) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // The owner may enter again, holding it twice.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); }).join();
  // Two leaves are needed before another thread can enter.
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  std::thread([&] {
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    LeaveCriticalSection(&section);
  }).join();
  DeleteCriticalSection(&section);
}

TEST(Kernel, InterlockedAndIds) {
  volatile LONG value = 0;
  EXPECT_EQ(InterlockedIncrement(&value), 1);
  EXPECT_EQ(InterlockedDecrement(&value), 0);
  EXPECT_EQ(InterlockedExchange(&value, 5), 0);
  // The comparand 4 does not match 5, so nothing is stored and 5 comes back; the next call
  // matches, stores 8 and still returns the old 5.
  EXPECT_EQ(InterlockedCompareExchange(&value, 8, 4), 5);
  EXPECT_EQ(InterlockedCompareExchange(&value, 8, 5), 5);
  EXPECT_EQ(value, 8);
  // The process id is the Linux pid.
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  SetLastError(1234);
  // The last error is per thread: a new thread starts at 0 and this one keeps 1234.
  std::thread([] { EXPECT_EQ(GetLastError(), 0u); }).join();
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST(Environment, SizesCaseAndPrefixFolders) {
  setenv("TAVRIN_TEST_VALUE", "abcdef", 1);
  wchar_t buffer[16];
  // Names match without case, and when the value fits the length without the terminator comes
  // back.
  EXPECT_EQ(GetEnvironmentVariableW(L"tavrin_test_value", buffer, 16), 6u);
  EXPECT_STREQ(buffer, L"abcdef");
  // Six characters cannot hold abcdef and its terminator.
  EXPECT_EQ(GetEnvironmentVariableW(L"TAVRIN_TEST_VALUE", buffer, 6), 7u);  // the size with the terminator
  EXPECT_EQ(GetEnvironmentVariableW(L"TAVRIN_NO_SUCH_VALUE", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  char narrow[16];
  EXPECT_EQ(GetEnvironmentVariableA("TAVRIN_TEST_VALUE", narrow, 16), 6u);
  EXPECT_STREQ(narrow, "abcdef");

  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH), 0u);
  wchar_t tempPath[MAX_PATH];
  GetTempPathW(MAX_PATH, tempPath);
  // The temp path is TEMP with a trailing backslash.
  EXPECT_EQ(std::wstring(temp) + L"\\", tempPath);

  wchar_t expanded[MAX_PATH];
  // An unknown variable stays as written, and the count includes the terminator.
  DWORD n = ExpandEnvironmentStringsW(L"%SystemRoot%\\System32;%NOT_THERE%", expanded, MAX_PATH);
  EXPECT_STREQ(expanded, L"C:\\Windows\\System32;%NOT_THERE%");
  EXPECT_EQ(n, wcslen(expanded) + 1);
}

}  // namespace
