// The named pictures and their resource files, in one list: X(name, "file name").
// Names and file names follow no rule; each file name is exact, blanks included.
#define QUILLORA_PICTURES(X) \
    X(download_part_1_normal, "download_part_1_normal.png") \
    X(download_part_2_normal, "download_part_2_normal.png") \
    X(download_part_2_disabled, "download_part_2_disabled.png") \
    X(download_part_3_normal, "download_part_3_normal.png") \
    X(download_part_3_disabled, "download_part_3_disabled.png") \
    X(download_part_6_normal, "download_part_6_normal.png") \
    X(download_part_4_normal, "download_part_4_normal.png") \
    X(download_part_5_normal, "download_part_5_normal.png") \
    X(download_part_1_disabled, "download_part_1_disabled.png") \
    X(download_part_5_disabled, "download_part_5_disabled.png") \
    X(download_part_6_disabled, "download_part_6_disabled.png") \
    X(download_part_4_disabled, "download_part_4_disabled.png") \
    X(get_support, "get_support.png") \
    X(FrameBorderImage, "FrameBorderImage.png") \
    X(CancelPressed, "Cancel Pressed.png") \
    X(Cancel, "Cancel.png") \
    X(CATALOGPressed, "CATALOG Pressed.png") \
    X(CATALOG, "CATALOG.png") \
    X(DownloadLaterPressed, "Download Later Pressed.png") \
    X(DownloadLater, "Download Later.png") \
    X(DownloadNowPressed, "Download Now Pressed.png") \
    X(DownloadNow1, "Download Now-1.png") \
    X(DownloadNow, "Download Now.png") \
    X(HOMEPressed, "HOME Pressed.png") \
    X(HOME, "HOME.png") \
    X(UpdateAccountPressed, "Update Account Pressed.png") \
    X(UpdateAccount, "Update Account.png") \
    X(VerifyPressed, "Verify Pressed.png") \
    X(Verify, "Verify.png") \
    X(TryitagainPressed, "Try it again Pressed.png") \
    X(Tryitagain, "Try it again.png") \
    X(SelectProductPressed, "Select Product Pressed.png") \
    X(SelectProduct, "Select Product.png") \
    X(account_normal1, "account_normal.png") \
    X(account_pressed, "account_pressed.png") \
    X(download_pressed, "download_pressed.png") \
    X(downloads_normal1, "downloads_normal.png") \
    X(Symbol__Check, "1332359617_Symbol_-_Check.png") \
    X(button_cancel, "1332359892_button_cancel.png") \
    X(CloseButton_Hover, "CloseButton_Hover.png") \
    X(PauseButton_hover, "PauseButton_hover.png") \
    X(ShowButton_Hover, "ShowButton_Hover.png") \
    X(StartButton_Hover, "StartButton_Hover.png") \
    X(CustomNSscrollerDarkKnob, "CustomNSscrollerDarkKnob.png") \
    X(CustomNSscrollerDarkKnobSlot, "CustomNSscrollerDarkKnobSlot.png") \
    X(CustomNSscrollerDarkIncrArrow, "CustomNSscrollerDarkIncrArrow.png") \
    X(CustomNSscrollerDarkDecrArrow, "CustomNSscrollerDarkDecrArrow.png") \
    X(ZandrovexLogo34x34, "ZandrovexLogo34x34.png") \
    X(play_3, "play_3.png") \
    X(play_4, "play_4.png") \
    X(play_2_hit, "play_2_hit.png") \
    X(play_4_hit, "play_4_hit.png") \
    X(play_3_hit, "play_3_hit.png") \
    X(play_2, "play_2.png") \
    X(play_1, "play_1.png") \
    X(play_1_hit, "play_1_hit.png") \
    X(download_demo, "download_demo.png") \
    X(download_demo_hit, "download_demo_hit.png") \
    X(XyvIntroHelpImage_Samples, "example_2.png") \
    X(example_2, "example_21.png") \
    X(Qlra_35, "quillora_34.png") \
    X(Qlra_64, "quillora_641.png") \
    X(Qlra_126, "quillora_126.png")
