<!DOCTYPE html>
<html lang="en">
<head>
<title>Settings - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
%%include%%notice.inc%%
%%ifdef%%error%%<p class="alert" role="alert">%%error%%</p>%%endif%%
<form method="post" action="%%action%%" class="card stack">
<h1>Settings</h1>
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="tpl_set" value="%%tpl_set%%">
<label for="page_size">Messages a page</label>
<input type="number" id="page_size" name="page_size" value="%%page_size%%" min="1">
<label for="sort_on">Order of the message list</label>
<select id="sort_on" name="sort_on">
<option value="arrival" %%ifequal%%sort_on%%arrival%%selected%%endif%%>Newest arrival first</option>
<option value="-datetime" %%ifequal%%sort_on%%-datetime%%selected%%endif%%>Newest date first</option>
<option value="datetime" %%ifequal%%sort_on%%datetime%%selected%%endif%%>Oldest date first</option>
<option value="from:" %%ifequal%%sort_on%%from:%%selected%%endif%%>Senders from A to Z</option>
<option value="subject:" %%ifequal%%sort_on%%subject:%%selected%%endif%%>Subjects from A to Z</option>
<option value="-bytes:" %%ifequal%%sort_on%%-bytes:%%selected%%endif%%>Largest first</option>
<option value="bytes:" %%ifequal%%sort_on%%bytes:%%selected%%endif%%>Smallest first</option>
</select>
<label for="refresh">Check for new mail every (seconds, 0 for never)</label>
<input type="number" id="refresh" name="refresh" value="%%refresh%%" min="0">
<label for="real_name">Your name</label>
<input type="text" id="real_name" name="real_name" value="%%real_name%%">
<label for="dflt_reply">Reply address</label>
<input type="text" id="dflt_reply" name="dflt_reply" value="%%dflt_reply%%">
<label for="sig">Signature</label>
<textarea id="sig" name="sig" rows="4">%%sig%%</textarea>
<fieldset>
<legend>Mail account</legend>
<label for="pop_name0">Mail server</label>
<input type="text" id="pop_name0" name="pop_name0" value="%%pop_name0%%">
<label for="pop_user0">User name</label>
<input type="text" id="pop_user0" name="pop_user0" value="%%pop_user0%%">
<label for="pop_pass0">Password</label>
<input type="password" id="pop_pass0" name="pop_pass0" value="********" autocomplete="off">
<label for="pop_port0">Port</label>
<input type="text" id="pop_port0" name="pop_port0" value="%%pop_port0%%">
<label for="pop_reply0">Reply address of this account</label>
<input type="text" id="pop_reply0" name="pop_reply0" value="%%pop_reply0%%">
<label class="check"><input type="checkbox" name="pop_del0" %%ifdef%%pop_del0%%checked%%endif%%> Delete mail from the server after download</label>
<button type="submit" name="pass0" value="Password" class="secondary">Change the server password</button>
</fieldset>
<label for="max_download_kbytes">Largest download (kilobytes)</label>
<input type="number" id="max_download_kbytes" name="max_download_kbytes" value="%%max_download_kbytes%%">
<label for="max_download_msgs">Most messages a download</label>
<input type="number" id="max_download_msgs" name="max_download_msgs" value="%%max_download_msgs%%">
<label for="accept_from">Always accept mail from (one a line)</label>
<textarea id="accept_from" name="accept_from" rows="4">%%accept_from%%</textarea>
<label for="reject_from">Refuse mail from (one a line)</label>
<textarea id="reject_from" name="reject_from" rows="4">%%reject_from%%</textarea>
<label class="check"><input type="checkbox" name="popall" %%ifdef%%popall%%checked%%endif%%> Fetch new mail from all my mail accounts</label>
<label class="check"><input type="checkbox" name="nosortaddr" %%ifdef%%nosortaddr%%checked%%endif%%> Keep address books in my order</label>
<label class="check"><input type="checkbox" name="nosortpick" %%ifdef%%nosortpick%%checked%%endif%%> Keep recent addresses in my order</label>
<label class="check"><input type="checkbox" name="set_cookie" %%ifdef%%set_cookie%%checked%%endif%%> Remember me on this computer</label>
<input type="hidden" name="setcookie" value="">
<div class="buttons">
<button type="submit" name="saveconfig" value="Save">Save</button>
<a class="button secondary" href="%%b_list%%">Cancel</a>
</div>
</form>
<nav class="card" aria-label="More settings">
<a href="%%action%%?cmd=rules&amp;utoken=%%utoken%%">Filter rules</a>
<a href="%%action%%?cmd=kconf&amp;utoken=%%utoken%%">Screening settings</a>
<a href="%%action%%?cmd=keylist&amp;utoken=%%utoken%%">Encryption keys</a>
<a href="%%action%%?cmd=child_show&amp;utoken=%%utoken%%">Child accounts</a>
</nav>
%%include%%foot.inc%%
</main>
</body>
</html>
