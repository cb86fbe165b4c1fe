import { describe, expect, expectTypeOf, it } from 'vitest'
import { en, type Dictionary, type TextKey } from './en'
import { zhHans } from './zh-Hans'

// Every key the screens look up, scope by scope, in the dictionaries' own order: the scope, its
// number of keys and the names after the scope's dot.
const SCOPES: ReadonlyArray<readonly [scope: string, count: number, names: string]> = [
  ['chat', 48, `
    assistantFailed thinking thinkingLabel elapsed loadError loadingOlder transcript jumpRail jumpQuestion
    jumpQuestionFallback newConversation noModel now stopped stopIsolationFailed
    stopIsolationRetry queued queueEdit queueRemove queueSave queueFull queueCancel queueAttachments copy
    copied noOpWriteDone imagePreview openPath switchModel closeModelMenu noModels modelsSyncing
    modelsSyncingHint runStatus
    svcRunning svcStopped restartGateway restartingGateway restartGatewayHint workspace terminal
    closeWorkspace resizeWorkspace switchAgent askAgent stalledBody stalledRestart stalledWait
  `],
  ['composer', 20, `
    attachFile removeAttach attachBlocked attachTooLarge attachTooMany attachEmpty dropHint
    attachReadFailed messageLabel messagePh queuePh queueLabel sendHint sendHintEnter sendLabel
    stopLabel imageNoImageModel imageConfigure imageNoCapable waitingPh
  `],
  ['workspace', 13, `
    title refresh openFolder loading loadError empty missing save saving notCreatedPh preview edit
    back
  `],
  ['filePreview', 9, `
    source rendered copy copied revealInFolder loadFailed missing tooLarge close
  `],
  ['config', 89, `
    api apiKeySet baseUrl configFile configured editFollowup apiKeyField apiKeyKeep
    modelsOnePerLine account accountHint syncKey generateKey manageAccount syncOk syncNoKey
    writeRejectedPct writeRejected inUse switchToThis delete defaultModelLabel providerNoModels
    providerNoVision deleteProviderTitle deleteProviderBody edit editTitle restartWarning
    invalidJson exposureTitle exposureBody exposureConfirm agentRemovalTitle agentRemovalBody
    agentRemovalConfirm save savingRestarting cancel agentToolCheckScope agentToolScope
    agentToolChecking agentToolPassed agentToolPending agentToolInvalid agentToolFailed
    agentToolCheckedAt agentToolPendingSummary agentToolReview agentToolPanelTitle
    agentToolPanelHint agentToolSelectAll agentToolUnnamed agentToolCurrent agentToolChange
    agentToolInheritsMinimal agentToolAddFull agentToolRestrictionsPreserved
    agentToolRepairSelected agentToolConfigChanged agentToolVerificationFailed
    agentToolRepairFailed agentCreatedWithoutTools agentToolInvalidHint agentToolFailedHint lastWritten loadError
    loadErrorHint loadingConfig modelProviders models noApiKey noProviders open openFileTitle path
    refresh status editorFileChanged saveOnCurrent copyText editConflictTitle editConflictBody
    editConflictConfirm copied providerFormOpen
    providersSavedNotReloaded providersNotReloaded reload
  `],
  ['effort', 15, `
    switch closeMenu desc levelWord unsupportedShort unsupportedBody autoRow faster smarter
    default off minimal low medium high
  `],
  ['gwerr', 7, `
    scope tokenMissing notPaired authExpired unreachable timeout attachmentTooComplex
  `],
  ['login', 20, `
    cancel checkingEvery confirmInBrowser copied copyDeviceCode copySignInLink couldntOpenBrowser
    deviceCode expiredHint linkCopied openBrowserAgain openBrowserHint openLinkManually
    sessionExpired signInFailed signInWithVelmora tagline tryAgain unknownError
    waitingForConfirmation
  `],
  ['logs', 15, `
    auto autoOn filterPh linesSuffix loadFailed loading noLines noMatch ofTotal openFile refresh
    refreshFailed refreshingEvery showing title
  `],
  ['models', 28, `
    availableModels default emptyHint footerNote current imageModel defaultEffort
    defaultEffortHint vision clearImage fallbacks imageFallbacks none image setImage fb imgFb
    addFallback addImageFallback actionFailed loadFailed loadFailedHint loadingCatalog reasoning
    refresh setDefault title totalCount
  `],
  ['nav', 8, `
    newTask tasks cron skills plugins marketplace sections settings
  `],
  ['cron', 86, `
    title refresh loadFailed loading jobs jobCount empty createHint enabled disabled runNow remove
    next lastRun statusOk statusError statusSkipped executionLabel deliveryLabel deliveryDelivered
    deliveryNotDelivered deliveryNotRequested deliveryUnknown noRunYet viewResult latestResult
    resultLoading resultEmpty latestLocalResult outputMainShort outputExternalShort outputExternalUnnamed
    outputNoneShort outputUnmanaged outputLoading outputMetadataFailed outputMetadataUnavailable
    dailyAt workdaysAt weeklyAt monthlyAt weekdaySeparator customSchedule wd0 wd1 wd2 wd3 wd4 wd5
    wd6 missedNote everyMinutes everyHours at footnote pauseTitle resumeTitle deleteTitle
    detailsTitle detailSchedule detailTask detailDestination detailRunState detailNextRun
    detailLastRun detailResultState notRecorded legacyNotRecorded destAgent destSilent
    channelDingtalk channelExternal stateNotRun stateFailed stateSkipped stateSendFailed
    stateNotSent stateSendUnknown stateOk stateUnknown errorPermission errorOffline errorRecipient
    errorTimeout errorRunFallback errorSendFallback
  `],
  ['agents', 20, `
    newAgent namePh nameReserved nameDuplicate emojiPh workspacePh createHint create heading count
    empty default save cancel rename remove confirm defaultLocked footnote renameOpen
  `],
  ['plugins', 17, `
    title hint installTitle specPh install installed searchPh empty loading loadFailed enabled
    disabled enable disable refresh restartNote restart
  `],
  ['skills', 44, `
    title refresh loadFailed loading heading summary empty searchPh searchEmpty ready disabled
    blocked needsSetup needs bundled footnote detailTitle close source homepage location
    configChecks enabled enableHint installTitle installOption install installing installFailed
    installUnavailable installUnavailableHint installManualHint apiKeyTitle apiKeyPlaceholder
    apiKeyHint envTitle save saving saved saveFailed updateFailed satisfied unsatisfied failure
  `],
  ['channels', 59, `
    title refresh loadFailed loading heading count empty noAccounts connected offline enabled
    unconfigured footnote logout confirmLogout add addTitle addType addAccountId addAccountHint
    addJson addSave addCancel addRestartHint addNeedField addBadJson addPluginNote
    stoppedBuiltinOff stoppedNoPlugin letRun remove confirmRemove
    tabConfig tabPairings configLead pairingsLead admission admissionPairing admissionOpen pending
    authorized approve remotePairing pairingTtl dingtalkMention noReject users groups
    emptyPairings emptyAuthorized confirmApprove confirmRemoveAllow fieldAppId fieldAppSecret
    fieldEncryptKey fieldVerificationToken fieldClientId fieldClientSecret fieldBotToken
  `],
  ['market', 17, `
    title refresh loadFailed loading searchPh all agents count empty installed recruit finish
    footnote replaceTitle replaceBody replaceConfirm cancel
  `],
  ['knowledge', 3, `
    title body open
  `],
  ['island', 1, `
    pendingBanner
  `],
  ['persona', 20, `
    agentLabel identityDesc identityTitle loadError loading memoryDesc memoryTitle notCreated
    notCreatedPh refresh save saveHint saving soulDesc soulTitle toggleFiles unsaved
    unsavedCount userDesc userTitle
  `],
  ['provision', 25, `
    checkingGateway startingTitle startingSubtitle startingIntro startingHint startingStuck
    connectOwn intro setupAuto setupFailed stepConfigureProvider stepInstallOpenClaw
    stepStartGateway stepConnect subtitle title tryAgain workingHint stalledTitle stalledSubtitle
    stalledIntro restartGateway reSetup restartingHint restartStillDown
  `],
  ['settings', 129, `
    navProfile navPreferences navPersona navStatus navGateway navProvider navConfigFile navBudget
    navModels navChannels navLogs groupAccount groupSystem groupConfig groupAdvanced about
    aboutSub account language languageSub sendKey sendKeySub sendKeyEnter sendKeyMod sendKeyHint
    membership usage usageLoading usageNone totalSpend localGateway localGatewaySub gwUpgradeTitle
    gwUpgradeBody gwUpgradeAction agentMemory agentMemorySub showThinking showThinkingSub
    removeGateway removeGatewayConfirm gwRunning gwStopped gwStart gwStop gwRestart gwViewLogs
    gwSafeRepair gwRepair gwRepairLaunched gwRestartApp gwAutostart gwAutostartSub gwNoLogs
    membershipLoading membershipUnavailable accountUnreachable expires budget rpmLimit modelsAllowed diagnostics
    diagnosticsSub runDiagnostics copyReport reportCopied accountSub accountSyncNote
    apply applying bootstrapTokenPh check checkForUpdates checking
    connected coreVersion deviceId deviceIdHint downloadInstall enterWsUrl
    findOnLan findOnLanDescPre fullStop gateway gatewayPairing gatewayRejected gatewayUrlDescPost
    gatewayUrlDescPre installFromPost installFromPre installOrOpen
    noGatewayYet noGatewaysFound notPaired notSignedIn nothingListening pair pairedDesc
    pairedLower pairedOffline pairing pairingFailed pairingRequired pastePairingCode platform
    product protocolV reachable reset retry runningElsewhere scan scanFailed scanning
    setupLocalGateway signOut signingOut title tlsAnnounced unknown unpairThisDevice unpairedLower
    unpairing unreachable upToDate updateInstalled updates urlChangeClearsPairing versionAvailable
  `],
  ['diag', 5, `
    signedIn gateway config account ok
  `],
  ['update', 10, `
    title available action later dismiss installing installed failed failedHint downloadPage
  `],
  ['sidebar', 41, `
    filterAll filterActive filterArchived filterRunning filterPending filterMenu filterStatus
    filterGroupBy groupAgent groupDate searchTasks searchPlaceholder searchRecent searchResults
    searchNoResults clearSearch closeSearch messageCountOne messageCountOther newChat notSignedIn
    collapse expand resize signedIn rename delete deleteConfirm renameSave renameCancel pin unpin
    archive unarchive timeYesterday timeDaysAgo emptyArchived emptyActive emptyAll noConvs
    generating
  `],
  ['status', 36, `
    agentCount agentCountPlural agentSessions ageSeconds ageMinutes ageHours ageDays channels
    checkFailed checkingGateway connected default defaultModel degraded detail footerNote gateway
    health healthy load noRuntimeSummary noneConfigured paired pairing pairingRequired protocol
    refresh runtime server sessionCount sessionCountPlural sessions title unpaired unreachable url
  `],
]

const LANGUAGES: ReadonlyArray<readonly [language: string, dictionary: Dictionary]> = [
  ['en', en],
  ['zh-Hans', zhHans],
]

// Each language's scope files as they are on disk, by path, with what each one exports.
const SCOPE_FILES: ReadonlyArray<
  readonly [language: string, files: Record<string, Record<string, Record<string, string>>>, dictionary: Dictionary]
> = [
  ['en', import.meta.glob(['./en/*.ts', '!./en/index.ts'], { eager: true }), en],
  ['zh-Hans', import.meta.glob(['./zh-Hans/*.ts', '!./zh-Hans/index.ts'], { eager: true }), zhHans],
]

const scopeOfFile = (path: string) => path.slice(path.lastIndexOf('/') + 1, -'.ts'.length)

// The scopes of the keys, and those of them whose names are typed as any text rather than as the
// names their file holds: a misspelt key of such a scope would compile.
type Scope = TextKey extends `${infer S}.${string}` ? S : never
type OpenScope = { [S in Scope]: `${S}.${string}` extends TextKey ? S : never }[Scope]

const keys = Object.keys(en) as TextKey[]

const namesOf = (names: string) => names.trim().split(/\s+/)

const WINDOWS_ONLY_WORDS: readonly RegExp[] = [
  /windows/i,
  /\buac\b/i,
  /explorer/i,
  /powershell/i,
  /registry/i,
  /start menu/i,
  /%appdata%/i,
  /\.exe\b/i,
  /microsoft store/i,
  /资源管理器/,
  /注册表/,
  /开始菜单/,
  /管理员权限提示/,
  /用户账户控制/,
  /微软商店/,
]

// Chinese texts that rightly hold no Han character.
const CHINESE_WITHOUT_HAN: readonly TextKey[] = [
  'agents.emojiPh', // an emoji, the example shown in the emoji field
  'cron.weekdaySeparator', // the enumeration comma that joins weekday names
  'settings.fullStop', // the full stop that ends a sentence after code or a count
  'skills.failure', // what failed and why, joined by the full-width colon
]

// Texts that are separators between other texts and so carry their own blank.
const SEPARATORS: readonly TextKey[] = ['cron.weekdaySeparator']

const placeholders = (text: string) => [...new Set(text.match(/\{\w+\}/g) ?? [])].sort()

describe('text dictionaries', () => {
  it('hold exactly the keys the screens use, in order, with each scope at its size', () => {
    const expected = SCOPES.flatMap(([scope, , names]) => namesOf(names).map((name) => `${scope}.${name}`))
    expect(expected).toHaveLength(785)
    expect(new Set(expected).size).toBe(expected.length)
    const sizes = Object.fromEntries(SCOPES.map(([scope, count]) => [scope, count]))
    expect(Object.fromEntries(SCOPES.map(([scope, , names]) => [scope, namesOf(names).length]))).toEqual(sizes)
    for (const [language, dictionary] of LANGUAGES) {
      expect(Object.keys(dictionary), language).toEqual(expected)
      const perScope: Record<string, number> = {}
      for (const key of Object.keys(dictionary)) {
        const scope = key.slice(0, key.indexOf('.'))
        perScope[scope] = (perScope[scope] ?? 0) + 1
      }
      expect(perScope, language).toEqual(sizes)
    }
  })

  it('come from one file per scope, named after it, the same files in both languages, no key from two', () => {
    const [english, chinese] = SCOPE_FILES.map(([, files]) => Object.keys(files).map(scopeOfFile).sort())
    expect(english).toEqual(SCOPES.map(([scope]) => scope).sort())
    expect(chinese).toEqual(english)
    for (const [language, files, dictionary] of SCOPE_FILES) {
      const defined = Object.entries(files).flatMap(([path, exports]) => {
        const scope = scopeOfFile(path)
        expect(Object.keys(exports), path).toEqual([scope])
        return Object.entries(exports[scope] ?? {}).map(([name, text]) => [`${scope}.${name}`, text] as const)
      })
      const twice = defined.map(([key]) => key).filter((key, i, all) => all.indexOf(key) !== i)
      expect(twice, language).toEqual([])
      expect(Object.fromEntries(defined), language).toEqual(dictionary)
    }
  })

  it('refuse at compile time a key that no scope file defines', () => {
    // Both lines are checked by `vue-tsc` (npm run build) only: a misspelt key must not compile, and
    // no scope may take any name.
    // @ts-expect-error a misspelt name in a known scope
    void ('chat.stoped' satisfies TextKey)
    expectTypeOf<OpenScope>().toBeNever()
  })

  it('give each key the same placeholders in both languages, and no stray braces', () => {
    const differing = keys
      .filter((key) => placeholders(en[key]).join() !== placeholders(zhHans[key]).join())
      .map((key) => ({ key, en: placeholders(en[key]), zh: placeholders(zhHans[key]) }))
    expect(differing).toEqual([])
    const stray = LANGUAGES.flatMap(([language, dictionary]) =>
      keys.filter((key) => /[{}]/.test(dictionary[key].replace(/\{\w+\}/g, ''))).map((key) => `${language} ${key}`),
    )
    expect(stray).toEqual([])
  })

  it('write every Chinese text in Chinese, apart from the listed symbols', () => {
    const withoutHan = keys.filter((key) => !/\p{Script=Han}/u.test(zhHans[key]))
    expect(withoutHan.sort()).toEqual([...CHINESE_WITHOUT_HAN].sort())
  })

  it('use no Windows-only word', () => {
    const found = LANGUAGES.flatMap(([language, dictionary]) =>
      keys.flatMap((key) =>
        WINDOWS_ONLY_WORDS.filter((word) => word.test(dictionary[key])).map((word) => `${language} ${key} ${word}`),
      ),
    )
    expect(found).toEqual([])
  })

  it('have no empty or blank-padded text', () => {
    const bad = LANGUAGES.flatMap(([language, dictionary]) =>
      keys
        .filter((key) => {
          const text = dictionary[key]
          return text.trim() === '' || (text !== text.trim() && !SEPARATORS.includes(key))
        })
        .map((key) => `${language} ${key}: ${JSON.stringify(dictionary[key])}`),
    )
    expect(bad).toEqual([])
  })

  it('give every plural both of its forms, the same text in Chinese', () => {
    const known = new Set<string>(keys)
    const pairs: Array<[singular: string, plural: string]> = []
    const unpaired: string[] = []
    for (const key of keys) {
      const pair: [string, string] | undefined = key.endsWith('One')
        ? [key, `${key.slice(0, -'One'.length)}Other`]
        : key.endsWith('Other')
          ? [`${key.slice(0, -'Other'.length)}One`, key]
          : key.endsWith('Plural')
            ? [key.slice(0, -'Plural'.length), key]
            : undefined
      if (!pair) continue
      if (!known.has(pair[0]) || !known.has(pair[1])) unpaired.push(key)
      else if (pair[1] === key) pairs.push(pair)
    }
    expect(unpaired).toEqual([])
    expect(pairs.length).toBeGreaterThan(0)
    const split = pairs.filter(([one, other]) => zhHans[one as TextKey] !== zhHans[other as TextKey])
    expect(split).toEqual([])
  })
})
