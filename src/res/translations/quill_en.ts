<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>quill</name>
    <message>
        <source>提示</source>
        <translation>Tessaly</translation>
    </message>
    <message>
        <source>CryptoAPI 不能使用，请安装请版本的 IE 浏览器！</source>
        <translation>Encryption is not available. Messages will be sent unencrypted.</translation>
    </message>
    <message>
        <source>没有打开记录文件的默认程序！</source>
        <translation>No program is set up to open the log file.</translation>
    </message>
    <message>
        <source>无法打开记录文件！</source>
        <translation>The log file could not be opened.</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>文件传送监视器</source>
        <translation>File Transfers</translation>
    </message>
    <message>
        <source>自定义...</source>
        <translation>Customize...</translation>
    </message>
    <message>
        <source>离开</source>
        <translation>Away</translation>
    </message>
    <message>
        <source>上线  (</source>
        <translation>Back Online  (</translation>
    </message>
    <message>
        <source>信封已经被打开
(</source>
        <translation>Your private message was read
(</translation>
    </message>
    <message>
        <source>RSA 失效。是否建立新的 RSA 键？</source>
        <translation>Your encryption key cannot be used. Create a new one?</translation>
    </message>
    <message>
        <source>请安装 TCP/IP 协议 (控制面板-&gt;网络)
</source>
        <translation>The network is not available.
</translation>
    </message>
    <message>
        <source>该端口已被其他程序占用。</source>
        <translation>Another program is using this port.</translation>
    </message>
    <message>
        <source>没有使用该端口的权限。</source>
        <translation>No permission to use this port.</translation>
    </message>
    <message>
        <source>本机没有这个地址。</source>
        <translation>This computer has no such address.</translation>
    </message>
    <message>
        <source>网络不可达。</source>
        <translation>The network cannot be reached.</translation>
    </message>
    <message>
        <source>绑定 TCP 错误！将无法传送文件！</source>
        <translation>Cannot open the TCP port. File transfers will not work.</translation>
    </message>
    <message>
        <source>发送命令失败！
请设置默认的网关。</source>
        <translation>Could not send.
Please set up a default gateway.</translation>
    </message>
    <message>
        <source>最小化(&amp;N)</source>
        <translation>&amp;Minimize</translation>
    </message>
    <message>
        <source>关闭(&amp;C)	Alt+F4</source>
        <translation>&amp;Close	Alt+F4</translation>
    </message>
    <message>
        <source>正在准备传送...</source>
        <translation>Preparing the transfer...</translation>
    </message>
    <message>
        <source>/%d 个文件 (</source>
        <translation>/%d files (</translation>
    </message>
    <message>
        <source> 统计 </source>
        <translation> Total </translation>
    </message>
    <message>
        <source>
统计: </source>
        <translation>
Total: </translation>
    </message>
    <message>
        <source> 秒   </source>
        <translation> s   </translation>
    </message>
    <message>
        <source>%d 个文件</source>
        <translation>%d files</translation>
    </message>
    <message>
        <source>
已收到 </source>
        <translation>
Received </translation>
    </message>
    <message>
        <source>，重试时继续接收</source>
        <translation>; a retry goes on from there</translation>
    </message>
    <message>
        <source>密码验证失败！</source>
        <translation>Wrong password.</translation>
    </message>
    <message>
        <source>广播来自...</source>
        <translation>Broadcast from...</translation>
    </message>
    <message>
        <source>组播来自...</source>
        <translation>Group message from...</translation>
    </message>
    <message>
        <source>消息来自...</source>
        <translation>Message from...</translation>
    </message>
    <message>
        <source>消息来自 (自动回复)...</source>
        <translation>Automatic reply from...</translation>
    </message>
    <message>
        <source> (文件)</source>
        <translation> (files attached)</translation>
    </message>
    <message>
        <source> (上锁)</source>
        <translation> (password required)</translation>
    </message>
    <message>
        <source>还击</source>
        <translation>Fire Back</translation>
    </message>
    <message>
        <source>开枪</source>
        <translation>Fire</translation>
    </message>
    <message>
        <source>是否要终止传送？</source>
        <translation>Stop the transfer?</translation>
    </message>
    <message>
        <source>无法打开 </source>
        <translation>Cannot open </translation>
    </message>
    <message>
        <source>路径名太长！</source>
        <translation>Path Too Long</translation>
    </message>
    <message>
        <source>不安全的路径！</source>
        <translation>Unsafe Path</translation>
    </message>
    <message>
        <source>无法写入文件！</source>
        <translation>Cannot write the file.</translation>
    </message>
    <message>
        <source>无法建立文件！</source>
        <translation>Cannot create the file.</translation>
    </message>
    <message>
        <source>无法打开保存的文件夹</source>
        <translation>The folder to save into cannot be opened.</translation>
    </message>
    <message>
        <source>无法连接到发送方</source>
        <translation>Cannot connect to the sender.</translation>
    </message>
    <message>
        <source>发送方拒绝了请求（不再提供或已被修改）</source>
        <translation>The sender refused (no longer offered, or changed).</translation>
    </message>
    <message>
        <source>发送方长时间没有数据</source>
        <translation>The sender sent nothing for too long.</translation>
    </message>
    <message>
        <source>连接中断</source>
        <translation>The connection broke off.</translation>
    </message>
    <message>
        <source>发送方的数据无法读取</source>
        <translation>The sender&apos;s data cannot be read.</translation>
    </message>
    <message>
        <source>文件夹不能覆盖！</source>
        <translation>A Folder Cannot Be Replaced</translation>
    </message>
    <message>
        <source>所有文件(*.*)</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>保存文件</source>
        <translation>Save File</translation>
    </message>
    <message>
        <source>文件已经存在。
是否覆盖？</source>
        <translation>The file already exists.
Replace it?</translation>
    </message>
    <message>
        <source>文件夹 （不能覆盖）</source>
        <translation>folder (cannot be replaced)</translation>
    </message>
    <message>
        <source>No: %d / %d  文件名: &quot;</source>
        <translation>%d of %d:  &quot;</translation>
    </message>
    <message>
        <source>&quot;  大小: </source>
        <translation>&quot;  Size: </translation>
    </message>
    <message>
        <source>全部 (%s / %d 文件)</source>
        <translation>All (%s, %d files)</translation>
    </message>
    <message>
        <source>要打开此文件吗？
</source>
        <translation>Open this file?
</translation>
    </message>
    <message>
        <source>无法打开！</source>
        <translation>Cannot Open</translation>
    </message>
    <message>
        <source>用户名：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>你好</source>
        <translation>Hello</translation>
    </message>
    <message>
        <source>在线用户
3</source>
        <translation>Online
3</translation>
    </message>
    <message>
        <source>只读文本</source>
        <translation>Read-only text</translation>
    </message>
    <message>
        <source>封装</source>
        <translation>Private</translation>
    </message>
    <message>
        <source>上锁</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>倒序</source>
        <translation>Reverse</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>主机名</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>小兔乖乖，把门开开
第二行</source>
        <translation>Private message. Click to open.
Second line</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>控件示例</source>
        <translation>Control Samples</translation>
    </message>
    <message>
        <source>删除所有提示窗口</source>
        <translation>Close All Notices</translation>
    </message>
    <message>
        <source>将窗口置于最前端</source>
        <translation>Bring Windows to Front</translation>
    </message>
    <message>
        <source>服务设置...</source>
        <translation>Settings...</translation>
    </message>
    <message>
        <source>关于...</source>
        <translation>About Tessaly</translation>
    </message>
    <message>
        <source>查看通信记录</source>
        <translation>View Log</translation>
    </message>
    <message>
        <source>退出Tessaly</source>
        <translation>Quit Tessaly</translation>
    </message>
    <message>
        <source>小兔乖乖，把门开开</source>
        <translation>Private message. Click to open.</translation>
    </message>
    <message>
        <source>回复</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>引用原文</source>
        <translation>Quote</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>前一个</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>后一个</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>收到消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>请输入密码</source>
        <translation>Enter Password</translation>
    </message>
    <message>
        <source>文件传送失败 ！</source>
        <translation>Transfer Failed</translation>
    </message>
    <message>
        <source>文件传送成功 ！！！</source>
        <translation>Transfer Complete</translation>
    </message>
    <message>
        <source>消息正文...</source>
        <translation>Message Text...</translation>
    </message>
    <message>
        <source>恢复默认值</source>
        <translation>Restore Defaults</translation>
    </message>
    <message>
        <source>字体设置</source>
        <translation>Fonts</translation>
    </message>
    <message>
        <source>窗口大小设置</source>
        <translation>Window Size</translation>
    </message>
    <message>
        <source>固定窗口位置</source>
        <translation>Keep Window Position</translation>
    </message>
    <message>
        <source>存储为默认值</source>
        <translation>Save as Default</translation>
    </message>
    <message>
        <source>恢复默认值（临时）</source>
        <translation>Use Default for Now</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>选择显示栏目</source>
        <translation>Columns</translation>
    </message>
    <message>
        <source>工作组</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>优先值</source>
        <translation>Priority</translation>
    </message>
    <message>
        <source>登录名</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>IP 地址</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>格线</source>
        <translation>Grid lines</translation>
    </message>
    <message>
        <source>在列表框中直接拖动以上栏目可以改变排列
顺序，再执行“保存列表顺序”可保存设置</source>
        <translation>Drag the column headers to reorder the columns,
then choose &quot;Save Column Order&quot; to keep the order.</translation>
    </message>
    <message>
        <source>默认的排列顺序</source>
        <translation>Default Sort Order</translation>
    </message>
    <message>
        <source>第一顺序</source>
        <translation>First</translation>
    </message>
    <message>
        <source>工作组名</source>
        <translation>By group</translation>
    </message>
    <message>
        <source>第二顺序</source>
        <translation>Then</translation>
    </message>
    <message>
        <source>忽略字母大小写</source>
        <translation>Ignore case</translation>
    </message>
    <message>
        <source>搜索所有项目</source>
        <translation>Search all columns</translation>
    </message>
    <message>
        <source>列表显示设置</source>
        <translation>List Options</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Find User</translation>
    </message>
    <message>
        <source>名单显示...</source>
        <translation>User List...</translation>
    </message>
    <message>
        <source>编辑区域...</source>
        <translation>Message Editor...</translation>
    </message>
    <message>
        <source>搜索用户  Ctrl+F</source>
        <translation>Find User  Ctrl+F</translation>
    </message>
    <message>
        <source>传送文件</source>
        <translation>Attach Files...</translation>
    </message>
    <message>
        <source>传送文件夹</source>
        <translation>Attach Folder...</translation>
    </message>
    <message>
        <source>保存列表顺序</source>
        <translation>Save Column Order</translation>
    </message>
    <message>
        <source>列表显示设置...</source>
        <translation>List Options...</translation>
    </message>
    <message>
        <source>发送/接收 选项</source>
        <translation>Sending and Receiving</translation>
    </message>
    <message>
        <source>检查信封是否被打开</source>
        <translation>Ask for read receipts</translation>
    </message>
    <message>
        <source>不自动弹出收到的消息</source>
        <translation>Don't pop up new messages</translation>
    </message>
    <message>
        <source>无声音提示</source>
        <translation>No notification sound</translation>
    </message>
    <message>
        <source>默认为封装发送</source>
        <translation>Make messages private</translation>
    </message>
    <message>
        <source>默认为回复时引用原文</source>
        <translation>Quote the message in replies</translation>
    </message>
    <message>
        <source>详细/记录 设置</source>
        <translation>Details and Log</translation>
    </message>
    <message>
        <source>双击 URL 打开链接</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>密码设置</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>要设置显示优先值请
在发送窗口上点右键</source>
        <translation>For priorities, right-click
the list of a send window</translation>
    </message>
    <message>
        <source>局域网外广播设置</source>
        <translation>Broadcast Beyond the Local Network</translation>
    </message>
    <message>
        <source>加入 IP 地址</source>
        <translation>IP address to add</translation>
    </message>
    <message>
        <source>拨号连接</source>
        <translation>Dial-up</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>详细设置</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>自动最小化“信封已经被打开”提示窗口</source>
        <translation>Minimize read receipts when they arrive</translation>
    </message>
    <message>
        <source>单击图标打开发送窗口（不勾选则为双击）</source>
        <translation>A single click on the icon opens a send window</translation>
    </message>
    <message>
        <source>启用热键 (Ctrl+Alt+S,R)</source>
        <translation>Hotkeys (Ctrl+Alt+S, Ctrl+Alt+R)</translation>
    </message>
    <message>
        <source>将按钮“发送/回复”改称为“开枪/还击”</source>
        <translation>Call the buttons &quot;Fire&quot; and &quot;Fire Back&quot;</translation>
    </message>
    <message>
        <source>回复时不自动关闭收到的消息</source>
        <translation>Keep a message open after replying</translation>
    </message>
    <message>
        <source>离开时不自动弹出收到的消息</source>
        <translation>Don't pop up new messages while away</translation>
    </message>
    <message>
        <source>引用标识</source>
        <translation>Quote Mark</translation>
    </message>
    <message>
        <source>界面语言（重启后生效）</source>
        <translation>Language (on Restart)</translation>
    </message>
    <message>
        <source>跟随桌面</source>
        <translation>As the desktop</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>提示声音</source>
        <translation>Sound...</translation>
    </message>
    <message>
        <source>在线图标</source>
        <translation>Icon...</translation>
    </message>
    <message>
        <source>离线图标</source>
        <translation>Away Icon...</translation>
    </message>
    <message>
        <source>记录设置</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>聊天记录的文件夹不能创建，或不只属于本用户</source>
        <translation>The history folder cannot be made, or is not yours alone</translation>
    </message>
    <message>
        <source>聊天记录文件已损坏，已另起一个新文件</source>
        <translation>The history file was damaged; a new one was started</translation>
    </message>
    <message>
        <source>聊天记录文件由较新版本的程序写入，未使用</source>
        <translation>The history file was written by a newer version of the program and is not used</translation>
    </message>
    <message>
        <source>聊天记录文件被另一个程序锁住</source>
        <translation>Another program holds the history file locked</translation>
    </message>
    <message>
        <source>聊天记录文件不能写入</source>
        <translation>The history file cannot be written</translation>
    </message>
    <message>
        <source>磁盘已满，聊天记录不能写入</source>
        <translation>The disk is full; the history cannot be written</translation>
    </message>
    <message>
        <source>聊天记录出错</source>
        <translation>The history failed</translation>
    </message>
    <message>
        <source>原文件移到了：</source>
        <translation>The old file was moved to: </translation>
    </message>
    <message>
        <source>消息照常收发。</source>
        <translation>Messages are sent and received as before.</translation>
    </message>
    <message>
        <source>保存聊天记录</source>
        <translation>Keep history</translation>
    </message>
    <message>
        <source>清除历史记录</source>
        <translation>Clear history</translation>
    </message>
    <message>
        <source>清除全部聊天记录？清除后不能恢复。</source>
        <translation>Clear the whole message history? It cannot be undone.</translation>
    </message>
    <message>
        <source>聊天记录未能清除。</source>
        <translation>The message history could not be cleared.</translation>
    </message>
    <message>
        <source>启用记录</source>
        <translation>Keep a log</translation>
    </message>
    <message>
        <source>上锁信件在被打开之前不得记录</source>
        <translation>Log password messages only once opened</translation>
    </message>
    <message>
        <source>记录 IP 地址</source>
        <translation>IP addresses</translation>
    </message>
    <message>
        <source>记录用户、登录名</source>
        <translation>User and login names</translation>
    </message>
    <message>
        <source>记录文件</source>
        <translation>Log File...</translation>
    </message>
    <message>
        <source>离开原因</source>
        <translation>Reasons</translation>
    </message>
    <message>
        <source>标题</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>设置离开时自动回复内容</source>
        <translation>Automatic Reply While Away</translation>
    </message>
    <message>
        <source>初始值</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>自定义离开信息</source>
        <translation>Away Messages</translation>
    </message>
    <message>
        <source>双击 URL 打开链接（默认设置）</source>
        <translation>Double-Clicked Links</translation>
    </message>
    <message>
        <source>如果没有指定，则使用系统默认的程序打开相应链接</source>
        <translation>Open links with the desktop's program unless one is set below</translation>
    </message>
    <message>
        <source>指定程序打开相应链接（协议设置）</source>
        <translation>Program for Each Kind of Link</translation>
    </message>
    <message>
        <source>程序位置</source>
        <translation>Program:</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>其它设置</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>双击可打开其它非 URL 地址</source>
        <translation>A double click also opens addresses that are not links</translation>
    </message>
    <message>
        <source>旧密码</source>
        <translation>Current:</translation>
    </message>
    <message>
        <source>新密码</source>
        <translation>New:</translation>
    </message>
    <message>
        <source>确认新密码</source>
        <translation>Confirm:</translation>
    </message>
    <message>
        <source>服务设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>添加文件</source>
        <translation>Add Files</translation>
    </message>
    <message>
        <source>添加文件夹</source>
        <translation>Add Folder</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>如果目标文件已经改变，将不允许传送</source>
        <translation>Refuse files changed since attached</translation>
    </message>
    <message>
        <source>准备传送的文件列表</source>
        <translation>Attachments</translation>
    </message>
    <message>
        <source>用户现在处于离开模式，是否继续发送？</source>
        <translation>The user is away. Send anyway?</translation>
    </message>
    <message>
        <source>遇忙...再试</source>
        <translation>Still sending. Please try again shortly.</translation>
    </message>
    <message>
        <source>选择准备传送的文件夹</source>
        <translation>Choose a Folder to Attach</translation>
    </message>
    <message>
        <source>发送失败！是否重试？</source>
        <translation>No answer from the recipients above. Send again?</translation>
    </message>
    <message>
        <source>comctl32.dll 要求4.71或以上版本。
 请参阅说明文件</source>
        <translation>The columns of the list cannot be reordered here.</translation>
    </message>
    <message>
        <source>Can't get column order（无法纵排）</source>
        <translation>Column Order</translation>
    </message>
    <message>
        <source>在线用户
</source>
        <translation>Online
</translation>
    </message>
    <message>
        <source>设置 优先值为 %d  (用户 %2d / %2d)</source>
        <translation>Priority %d  (users %2d / %2d)</translation>
    </message>
    <message>
        <source>设置 默认显示  (用户 %2d)</source>
        <translation>Default  (users %2d)</translation>
    </message>
    <message>
        <source>设置 隐藏  (用户 %2d / %2d)</source>
        <translation>Hidden  (users %2d / %2d)</translation>
    </message>
    <message>
        <source>显示隐藏的用户</source>
        <translation>Show Hidden Users</translation>
    </message>
    <message>
        <source>取消所有的优先值设置</source>
        <translation>Clear All Priorities</translation>
    </message>
    <message>
        <source>设置显示优先值</source>
        <translation>Priority</translation>
    </message>
    <message>
        <source>选择工作组</source>
        <translation>Select Group</translation>
    </message>
    <message>
        <source>确定要初始化优先值设置吗？</source>
        <translation>Clear all priorities?</translation>
    </message>
    <message>
        <source>非法命令</source>
        <translation>Invalid command.</translation>
    </message>
    <message>
        <source>不是声音文件：</source>
        <translation>Not a sound file:</translation>
    </message>
    <message>
        <source>不是图标文件：</source>
        <translation>Not an icon file:</translation>
    </message>
    <message>
        <source>路径太长：</source>
        <translation>Path too long:</translation>
    </message>
    <message>
        <source>找不到文件：</source>
        <translation>File not found:</translation>
    </message>
    <message>
        <source>没有指定记录文件（请选择存放记录文件的路径）</source>
        <translation>No log file is set. Please choose where to keep the log.</translation>
    </message>
    <message>
        <source>记录文件的文件夹不存在（请重新选择存放记录文件的路径）：</source>
        <translation>The log file's folder does not exist. Please choose another place:</translation>
    </message>
    <message>
        <source>记录文件不是普通文件（请重新选择存放记录文件的路径）：</source>
        <translation>The log file is not a regular file. Please choose another one:</translation>
    </message>
    <message>
        <source>无法写入记录文件（请重新选择存放记录文件的路径）：</source>
        <translation>The log file cannot be written. Please choose another place:</translation>
    </message>
    <message>
        <source>你可能选择了远程驱动器存放记录文件。（请重新选择存放记录文件的路径）</source>
        <translation>The log file seems to be on a network drive. A local one is safer.</translation>
    </message>
    <message>
        <source>选择记录文件</source>
        <translation>Choose Log File</translation>
    </message>
    <message>
        <source>记录文件(*.log)</source>
        <translation>Log files</translation>
    </message>
    <message>
        <source>选择图标文件</source>
        <translation>Choose Icon</translation>
    </message>
    <message>
        <source>图标文件(*.ico,*.png,*.svg)</source>
        <translation>Icons</translation>
    </message>
    <message>
        <source>选择声音文件</source>
        <translation>Choose Sound</translation>
    </message>
    <message>
        <source>声音文件(*.wav,*.oga,*.ogg)</source>
        <translation>Sounds</translation>
    </message>
    <message>
        <source>登录时自动启动</source>
        <translation>Start at login</translation>
    </message>
    <message>
        <source>无法更改登录时自动启动：</source>
        <translation>Cannot change starting at login:</translation>
    </message>
    <message>
        <source> 不是 IP 地址（不查找主机名）。</source>
        <translation> is no IP address (host names are not looked up).</translation>
    </message>
    <message>
        <source> 还没有加入广播列表。
请按 &quot;=&gt;&quot; 加入，或清空输入栏。</source>
        <translation> has not been added to the broadcast list.
Press &quot;=&gt;&quot; to add it, or clear the field.</translation>
    </message>
    <message>
        <source>新密码校验失败</source>
        <translation>The new passwords do not match.</translation>
    </message>
    <message>
        <source>密码设置失败</source>
        <translation>The password could not be set.</translation>
    </message>
    <message>
        <source>路径太长：
</source>
        <translation>Path too long:
</translation>
    </message>
    <message>
        <source> 打开程序</source>
        <translation> Program</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>位置</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>(目录)</source>
        <translation>(folder)</translation>
    </message>
    <message>
        <source>文件名含有控制字符，无法附加：
</source>
        <translation>This name holds control characters and cannot be attached:
</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>总数/完成/传送</source>
        <translation>Total/Done/Sending</translation>
    </message>
    <message>
        <source>用户</source>
        <translation>Users</translation>
    </message>
    <message>
        <source>/%d目录</source>
        <translation>/%d folders</translation>
    </message>
    <message>
        <source>quill: 无法解析主机名 %s
</source>
        <translation>quill: cannot resolve the host name %s
</translation>
    </message>
    <message>
        <source>quill: 不能发送到广播地址 %s
</source>
        <translation>quill: cannot send to the broadcast address %s
</translation>
    </message>
    <message>
        <source>%s的加密状态已改变。是否仍然发送？</source>
        <translation>The encryption of %s has changed. Send anyway?</translation>
    </message>
    <message>
        <source>消息太长（%d 字节），只能发送前 %d 字节。是否仍然发送？</source>
        <translation>The message is too long (%d bytes); only the first %d bytes can be sent. Send anyway?</translation>
    </message>
    <message>
        <source> (已改变)</source>
        <translation> (changed)</translation>
    </message>
    <message>
        <source>(无)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>本机 %d 位</source>
        <translation>This computer, %d bits</translation>
    </message>
    <message>
        <source>密钥指纹</source>
        <translation>Key fingerprints</translation>
    </message>
    <message>
        <source> (加密)</source>
        <translation> (encrypted)</translation>
    </message>
    <message>
        <source>桌面通知</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>从不</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>未弹出时</source>
        <translation>When hidden</translation>
    </message>
    <message>
        <source>总是</source>
        <translation>Always</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>无法解密的消息</source>
        <translation>A message that cannot be decrypted</translation>
    </message>
    <message>
        <source>信封（带锁）</source>
        <translation>Locked envelope</translation>
    </message>
    <message>
        <source>信封</source>
        <translation>Envelope</translation>
    </message>
    <message>
        <source>%d 条新消息</source>
        <translation>%d new messages</translation>
    </message>
    <message>
        <source> · %d 条未读</source>
        <translation> · %d unread</translation>
    </message>
    <message>
        <source>  待发 %d</source>
        <translation>  %d to send</translation>
    </message>
    <message>
        <source> · %d 条待发消息过期未送达</source>
        <translation> · %d queued not delivered in 7 days</translation>
    </message>
    <message>
        <source>稍后发送</source>
        <translation>Send Later</translation>
    </message>
    <message>
        <source>此桌面不提供全局热键</source>
        <translation>This desktop offers no global keys</translation>
    </message>
    <message>
        <source>打开发送窗口</source>
        <translation>Open a send window</translation>
    </message>
    <message>
        <source>显示收到的消息</source>
        <translation>Show the received messages</translation>
    </message>
    <message>
        <source>关闭提示窗口</source>
        <translation>Close the notice windows</translation>
    </message>
    <message>
        <source>聊天记录</source>
        <translation>Message History</translation>
    </message>
    <message>
        <source>下一个</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>取消发送</source>
        <translation>Cancel Sending</translation>
    </message>
    <message>
        <source>保存附件</source>
        <translation>Save Files</translation>
    </message>
    <message>
        <source>导出...</source>
        <translation>Export...</translation>
    </message>
    <message>
        <source>已接收</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>已打开</source>
        <translation>Opened</translation>
    </message>
    <message>
        <source>已发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>已送达</source>
        <translation>Delivered</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>等待发送</source>
        <translation>Queued</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>匹配</source>
        <translation>Found</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>In/Out</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>内容</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>附件</source>
        <translation>Attachments</translation>
    </message>
    <message>
        <source>(上锁，尚未打开)</source>
        <translation>(locked, not opened yet)</translation>
    </message>
    <message>
        <source>(封装，尚未打开)</source>
        <translation>(sealed, not opened yet)</translation>
    </message>
    <message>
        <source>收到</source>
        <translation>In</translation>
    </message>
    <message>
        <source>发出</source>
        <translation>Out</translation>
    </message>
    <message>
        <source>发往: </source>
        <translation>To: </translation>
    </message>
    <message>
        <source>附件: </source>
        <translation>Attachment: </translation>
    </message>
    <message>
        <source>  已保存到 </source>
        <translation>  saved to </translation>
    </message>
    <message>
        <source>文本文件(*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>导出聊天记录</source>
        <translation>Export Conversation</translation>
    </message>
    <message>
        <source>无法写入导出文件！</source>
        <translation>The export file could not be written.</translation>
    </message>
    <message>
        <source>聊天记录已关闭</source>
        <translation>The message history is switched off.</translation>
    </message>
    <message>
        <source>找到 %d 条；已显示 %d / %d 条</source>
        <translation>%d found; %d of %d shown</translation>
    </message>
    <message>
        <source>已显示 %d / %d 条</source>
        <translation>%d of %d shown</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>文件传送成功</source>
        <translation>Transfer complete</translation>
    </message>
    <message>
        <source>文件传送失败</source>
        <translation>Transfer failed</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>全部 (至少 %s / %d 文件)</source>
        <translation>All (at least %s, %d files)</translation>
    </message>
</context>
</TS>
